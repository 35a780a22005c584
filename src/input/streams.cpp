// Construction of input-stream records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/kpx.h"
#include "input/socket.h"
#include "input/streams.h"
#include "platform/platform.h"

bool is_compressed_name(const char *name) {
  const char *first = strstr(name, ".kpx");
  return first && strlen(first) == 4;
}

InputStream *new_file_stream(const char *name) {
  InputStream *s = new InputStream;
  s->kind = is_compressed_name(name) ? QZ_KPX_FILE : QZ_PLAIN_FILE;
  s->name = strdup(name);
  return s;
}

bool open_plain_stream(InputStream *s) {
  int fd = open(s->name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  s->fp = plain_file_adopt(fd);
  return true;
}

// The buffer is left as it is: only what a read puts there is looked at.
PlainFile *plain_file_adopt(int fd) {
  PlainFile *file = new PlainFile;
  file->fd = fd;
  return file;
}

bool plain_file_has_unread(const PlainFile *file) {
  if (file->pos < file->end) return true;
  struct stat st;
  off_t at = lseek(file->fd, 0, SEEK_CUR);
  return at >= 0 && fstat(file->fd, &st) == 0 && at < st.st_size;
}

void plain_file_close(PlainFile *file) {
  if (!file) return;
  close(file->fd);
  delete file;
}

InputStream *new_socket_stream(int port) {
  InputStream *s = new InputStream;
  s->kind = QZ_SOCKET;
  s->port = port;
  return s;
}

void release_stream(InputStream *s) {
  if (!s) return;
  plain_file_close(s->fp);
  if (s->kpx) QZKpx_File_Close(s->kpx);
  net_connection_free(s->connection);
  net_server_free(s->server);
  free(s->name);
  delete s;
}

void discard_stream(InputStream *s) {
  if (s != soclist) release_stream(s);
}

void end_if_quit_requested() {
  if (!platform_quit_requested()) return;
  fflush(stdout);
  platform_exit(0);
}
