// Construction of input-stream records.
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
  constexpr size_t kBufferSize = 1 << 16;
  s->fp = fopen(s->name, "r");
  if (!s->fp) return false;
  s->file_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  setvbuf(s->fp, s->file_buffer.get(), _IOFBF, kBufferSize);
  return true;
}

InputStream *new_socket_stream(int port) {
  InputStream *s = new InputStream;
  s->kind = QZ_SOCKET;
  s->port = port;
  return s;
}

void release_stream(InputStream *s) {
  if (!s) return;
  if (s->fp) fclose(s->fp);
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
