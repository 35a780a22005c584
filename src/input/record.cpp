// Recording the socket stream: its deliveries, timed, as a replayable script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "input/socket.h"

namespace {

int record_fd = -1;
long long record_bytes = 0;   // written to the file so far
double record_marker = -1;    // Tnow of the last timing marker; -1: none yet

// The read pass answers a tag that begins with "time" as a time request,
// unless the time-display row, tested before it, takes it.
bool is_time_request(const char *tag) {
  return strncmp(tag, "time", 4) == 0 && strncmp(tag, "time_display", 12) != 0;
}

// The delivery that ends a connection carries nothing.
bool is_end_of_input(const InputStream *stream, const char *tag, const char *contents) {
  return stream->active == 0 && tag[0] == 0 && contents[0] == 0;
}

void stop_recording(const char *why) {
  printf("Warning: Cannot write record file '%s': %s; recording stops.\n", QZ_record_path, why);
  close(record_fd);
  record_fd = -1;
}

void write_all(const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(record_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      stop_recording(n < 0 ? strerror(errno) : "nothing written");
      return;
    }
    done += size_t(n);
    record_bytes += n;
  }
}

// The shortest text that reads back as exactly this double.
std::string exact_time(double t) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, t);
  return std::string(text, ec == std::errc() ? end : text);
}

}  // namespace

const char *QZrecord_open(const char *path) {
  static const char not_regular[] = "not a regular file";
  struct stat st;
  // Looked at before opening: opening a FIFO or a device may wait or act.
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return not_regular;
  int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return strerror(errno);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced in between
    close(fd);
    return not_regular;
  }
  if (ftruncate(fd, 0) != 0) {
    const char *why = strerror(errno);
    close(fd);
    return why;
  }
  record_reset();
  record_fd = fd;
  return nullptr;
}

void QZrecord_delivery(const InputStream *stream, const char *tag, const char *contents) {
  if (record_fd < 0 || is_end_of_input(stream, tag, contents) || is_time_request(tag)) return;
  std::string text;
  if (Tnow != record_marker) {
    text = std::string("<") + QZ_TIMING_MARKER + " T=" + exact_time(Tnow) + "/>\n";
    record_marker = Tnow;
  }
  text += '<';
  text += tag;
  text += '>';
  text += contents;
  text += '\n';
  write_all(text);
}

RecordExtent QZrecord_extent() { return {record_bytes, record_marker}; }

void record_reset() {
  if (record_fd >= 0) close(record_fd);
  record_fd = -1;
  record_bytes = 0;
  record_marker = -1;
}
