// The input subsystem's process-wide state: the stream lists and the buffers
// of the current tag.
#include <cstring>

#include "input/socket.h"
#include "input/streams.h"

InputStream *filelist = nullptr;
InputStream *soclist = nullptr;

char QZ_tag[QZ_BUFSIZE];
char QZ_contents[QZ_BUFSIZE];

void input_reset() {
  // The socket stream may be on filelist as well; release it once.
  while (InputStream *s = filelist) {
    filelist = s->next;
    if (s == soclist) soclist = nullptr;
    release_stream(s);
  }
  release_stream(soclist);
  soclist = nullptr;
  QZ_tag[0] = 0;
  QZ_contents[0] = 0;
  socket_reset();
  record_reset();
}
