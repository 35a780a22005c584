// The tag reader over the input bytes, as a plain file and as socket text,
// with every tag and contents taken apart by Next_Word. The file's reader
// takes its bytes in bulk; what it delivers must be what the lexical rules
// give byte by byte over the same bytes.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "input/socket.h"
#include "input/streams.h"
#include "input/tag_lexer.h"
#include "input/tag_reader.h"

namespace {

// The delimiter sets the interpreter uses, and small word buffers, so that
// truncation is reached as well.
void take_apart(const char *text) {
  static const char *const sets[] = {" \t,", " \t=,\"", " \t=,\"/", "<>"};
  for (const char *delims : sets) {
    char line[QZ_BUFSIZE];
    snprintf(line, sizeof line, "%s", text);
    char seps[8], word[16];
    for (size_t guard = 0; line[0]; guard++) {
      if (guard > QZ_BUFSIZE) abort();  // a word taken off must shorten the line
      Next_Word(line, seps, word, delims);
    }
  }
}

using Deliveries = std::vector<std::pair<std::string, std::string>>;

// Reads tags until the stream ends; every read must make progress. Returns
// each tag and contents as the interpreter sees them.
Deliveries read_all(InputStream *s, size_t size) {
  Deliveries got;
  for (size_t reads = 0;; reads++) {
    int more = QZ_XML_parse(s, QZ_tag, QZ_contents);
    got.emplace_back(QZ_tag, QZ_contents);
    if (!more) return got;
    if (reads > size) abort();
    take_apart(QZ_tag);
    take_apart(QZ_contents);
  }
}

// The same bytes one at a time, carriage returns dropped, with none of the
// bulk forms; ended once a read has met the end.
struct ByteByByte {
  const uint8_t *at, *end;
  bool ended = false;
  int next() {
    int c;
    do c = at < end ? *at++ : EOF;
    while (c == '\r');
    if (c == EOF) ended = true;
    return c;
  }
  void back(int) { --at; }
};

Deliveries read_byte_by_byte(const uint8_t *data, size_t size) {
  Deliveries got;
  ByteByByte in{data, data + size};
  static char tag[QZ_BUFSIZE], contents[QZ_BUFSIZE];
  do {
    qz_lex::trim_spaces(tag, qz_lex::read_tag(in, tag));
    qz_lex::trim_spaces(contents, qz_lex::read_contents(in, contents));
    got.emplace_back(tag, contents);
  } while (!in.ended);
  return got;
}

// Through a file in memory, read as the viewer reads a script file.
void read_as_file(const uint8_t *data, size_t size) {
  int fd = memfd_create("script", 0);
  if (fd < 0) abort();
  for (size_t written = 0; written < size;) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) abort();
    written += size_t(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) abort();
  InputStream s;
  s.fp = plain_file_adopt(fd);
  if (read_all(&s, size) != read_byte_by_byte(data, size)) abort();
  plain_file_close(s.fp);
  s.fp = nullptr;
}

// The whole text is sent before reading and the sending side is shut, so no
// read waits: the connection ends where the input does.
void read_as_socket(const uint8_t *data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
  for (size_t sent = 0; sent < size;) {
    ssize_t n = write(fds[1], data + sent, size - sent);
    if (n <= 0) abort();
    sent += size_t(n);
  }
  close(fds[1]);
  InputStream s;
  s.kind = QZ_SOCKET;
  s.connection = net_connection_adopt(fds[0]);
  read_all(&s, size);
  net_connection_free(s.connection);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  read_as_file(data, size);
  // A socket pair holds some hundred kilobytes unread; longer texts would block.
  if (size <= 65536) read_as_socket(data, size);
  return 0;
}
