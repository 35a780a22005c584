// The input subsystem's process-wide state: the stream lists and the buffers
// of the current tag.
#include "input/input.h"

InputStream *filelist = nullptr;
InputStream *soclist = nullptr;

char QZ_tag[QZ_BUFSIZE];
char QZ_contents[QZ_BUFSIZE];
