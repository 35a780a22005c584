// Recording the socket stream: its deliveries, timed, as a replayable script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "input/socket.h"

namespace {

int record_fd = -1;
int record_read_fd = -1;      // the same file open for reading, from its start
char record_name[QZ_PATH_SIZE] = "";  // the -record path, or the temporary file's
long long record_bytes = 0;   // written to the file so far
long record_tags = 0;         // tags written, timing markers among them
double record_marker = -1;    // time of the last timing marker; -1: none yet
bool in_definition = false;   // the socket's last tags opened a definition not yet closed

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
  printf("Warning: Cannot write record file '%s': %s; recording stops.\n", record_name, why);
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

// A reading descriptor of the record: opened by name, it must be the file
// just created, not one put in its place meanwhile.
int open_for_reading(const char *path, int fd) {
  struct stat written, read;
  int reader = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) return -1;
  if (fstat(fd, &written) != 0 || fstat(reader, &read) != 0 || written.st_dev != read.st_dev ||
      written.st_ino != read.st_ino) {
    close(reader);
    return -1;
  }
  return reader;
}

const char *take_record(const char *path, int fd) {
  int reader = open_for_reading(path, fd);
  if (reader < 0) {
    const char *why = errno ? strerror(errno) : "replaced while it was opened";
    close(fd);
    return why;
  }
  record_reset();
  record_fd = fd;
  record_read_fd = reader;
  snprintf(record_name, sizeof record_name, "%s", path);
  return nullptr;
}

void write_delivery(const char *tag, const char *contents, double t) {
  std::string text;
  if (t != record_marker) {
    text = std::string("<") + QZ_TIMING_MARKER + " T=" + exact_time(t) + "/>\n";
    record_marker = t;
    record_tags++;
  }
  text += '<';
  text += tag;
  text += '>';
  text += contents;
  text += '\n';
  record_tags++;
  write_all(text);
}

// Definitions are recorded whole, as the read pass reads them whole.
void follow_definitions(const char *tag) {
  if (strncmp(tag, "def_obj", 7) == 0) in_definition = true;
  if (strncmp(tag, "/def_obj", 8) == 0) in_definition = false;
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
  errno = 0;
  return take_record(path, fd);
}

const char *QZrecord_open_temporary() {
  if (record_fd >= 0) return nullptr;
  const char *dir = getenv("TMPDIR");
  std::string path = std::string(dir && dir[0] ? dir : "/tmp") + "/qz3d-socket-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return strerror(errno);
  errno = 0;
  const char *why = take_record(path.c_str(), fd);
  unlink(path.c_str());  // gone with the viewer, however it ends
  return why;
}

void QZrecord_delivery(const InputStream *stream, const char *tag, const char *contents) {
  if (record_fd < 0 || is_end_of_input(stream, tag, contents) || is_time_request(tag)) return;
  write_delivery(tag, contents, Tnow);
}

namespace {

// A control tag the client sends to steer the viewer; the timing marker is
// the record's own.
bool is_command(const char *tag) {
  size_t marker = strlen(QZ_TIMING_MARKER);
  bool is_marker = strncmp(tag, QZ_TIMING_MARKER, marker) == 0 && (tag[marker] == 0 || strchr(" \t,/", tag[marker]));
  return strncmp(tag, QZ_CONTROL_PREFIX, strlen(QZ_CONTROL_PREFIX)) == 0 && !is_marker;
}

}  // namespace

void QZrecord_waiting_deliveries(InputStream *socket, double t, ControlTagHandler on_control) {
  for (int tags = 0; socket->active == 1 && tags <= QZ_RECORD_TAGS_PER_FRAME; tags++) {
    if (!in_definition && QZsocket_tag_waiting(socket) != 1) break;
    QZxml_parse_soc(socket, QZ_tag, QZ_contents);
    if (is_time_request(QZ_tag)) {
      QZsocket_send_time(socket);
    } else if (!in_definition && is_command(QZ_tag)) {
      on_control(socket);
    } else if (record_fd >= 0 && !is_end_of_input(socket, QZ_tag, QZ_contents)) {
      follow_definitions(QZ_tag);
      write_delivery(QZ_tag, QZ_contents, t);
    }
  }
  QZsocket_close_ended(socket);
}

InputStream *QZrecord_new_reader(bool growing) {
  if (record_fd < 0) return nullptr;  // none, or it stopped: it lacks what came after
  int fd = dup(record_read_fd);
  if (fd < 0) return nullptr;
  lseek(fd, 0, SEEK_SET);  // one reader at a time: a seek back releases the last one first
  InputStream *reader = new_file_stream(record_name);
  reader->fp = plain_file_adopt(fd);
  reader->fp->growing = growing;
  reader->skips_faults = true;
  return reader;
}

RecordExtent QZrecord_extent() { return {record_bytes, record_marker, record_tags}; }

void record_reset() {
  if (record_fd >= 0) close(record_fd);
  if (record_read_fd >= 0) close(record_read_fd);
  record_fd = -1;
  record_read_fd = -1;
  memset(record_name, 0, sizeof record_name);
  record_bytes = 0;
  record_tags = 0;
  record_marker = -1;
  in_definition = false;
}
