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

// The length test looks from the first match onward: "a.kpx" leaves 4 characters and is
// compressed, while "a.kpx.kpx" leaves 8 and is taken as a plain file.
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
  // Overwrites fp without closing it, so the stream must not hold an open file when this is
  // called.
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
  // With the buffer used up, the descriptor's offset is the reader's own position. The size is
  // asked for on each call, so bytes appended since the last read count; a file that cannot seek
  // gives false here.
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

namespace {

// The byte of the file the reader takes next: the file's own offset less
// what the buffer still holds unread; -1 when the file cannot seek.
long long reader_offset(const PlainFile &file) {
  off_t at = lseek(file.fd, 0, SEEK_CUR);
  // After a first read of 65536 bytes with pos at 100, 65436 are still unread, so the reader's
  // place is 65536 - 65436 = 100.
  return at < 0 ? -1 : static_cast<long long>(at) - (file.end - file.pos);
}

bool open_at(InputStream *s, long long offset) {
  if (!open_plain_stream(s)) return false;
  off_t size = lseek(s->fp->fd, 0, SEEK_END);
  // Seeking past the end would succeed, so the size is compared first; an offset equal to the size
  // is accepted and leaves nothing to read yet.
  return size >= offset && lseek(s->fp->fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

}  // namespace

std::optional<StreamPlace> stream_place(const InputStream *s) {
  if (s->kind != QZ_PLAIN_FILE || !s->name || (s->fp && s->fp->failed)) return std::nullopt;
  // The values are matched by position and must follow the field order of StreamPlace. Offset
  // stays 0 for a file not yet opened.
  StreamPlace place{s->name, 0, s->fp != nullptr, s->active, s->readtime, s->resume_at,
                    s->serial, s->tags_done, s->tags_known};
  if (s->fp) place.offset = reader_offset(*s->fp);
  if (place.offset < 0) return std::nullopt;
  return place;
}

InputStream *stream_at_place(const StreamPlace &place) {
  InputStream *s = new_file_stream(place.name.c_str());
  if (s->kind != QZ_PLAIN_FILE || (place.opened && !open_at(s, place.offset))) {
    // open_at can fail with the file already open; releasing the stream closes it too.
    release_stream(s);
    return nullptr;
  }
  s->active = place.active;
  s->readtime = place.readtime;
  s->resume_at = place.resume_at;
  s->serial = place.serial;
  s->tags_done = place.tags_done;
  s->tags_known = place.tags_known;
  return s;
}

void end_if_quit_requested() {
  if (!platform_quit_requested()) return;
  fflush(stdout);
  platform_exit(0);
}
