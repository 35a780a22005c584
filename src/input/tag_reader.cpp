// The tag reader for every kind of stream and the plain-file form of the
// lexical rules.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input/kpx.h"
#include "input/socket.h"
#include "input/streams.h"
#include "input/tag_lexer.h"
#include "input/tag_reader.h"

namespace {

// The next block of the file into its buffer; the bytes read, or 0 at the
// end of the file or after a failed read, after which it reads no more. A
// wait that a signal interrupts ends the program when the signal was a
// request to quit, and waits on otherwise.
int read_block(PlainFile &f) {
  while (!f.at_end && !f.failed) {
    ssize_t n = read(f.fd, f.buffer, sizeof f.buffer);
    if (n > 0) return static_cast<int>(n);
    if (n == 0 && f.growing) return 0;
    if (n == 0)
      f.at_end = true;
    else if (errno == EINTR)
      end_if_quit_requested();
    else
      f.failed = true;
  }
  return 0;
}

// Bytes of a plain file; carriage returns never reach the lexer. The bulk
// forms search the file's buffer directly. A refill keeps the byte it
// returns in the buffer, so the byte just read can always be stepped back over.
struct FileBytes {
  PlainFile &file;
  const char *at, *end;  // the unread part of the file's buffer
  explicit FileBytes(PlainFile *f) : file(*f), at(f->buffer + f->pos), end(f->buffer + f->end) {}
  ~FileBytes() {
    file.pos = static_cast<int>(at - file.buffer);
    file.end = static_cast<int>(end - file.buffer);
  }
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;

  int next() {
    int c;
    do c = at < end ? static_cast<unsigned char>(*at++) : refill();
    while (c == '\r');
    return c;
  }
  void back(int) { --at; }
  int skip_until(int stop) {
    for (;;) {
      if (const char *hit = find(stop)) {
        at = hit + 1;
        return stop;
      }
      at = end;
      int c = refill();
      if (c == EOF || c == stop) return c;
    }
  }
  bool put_three(qz_lex::BoundedText &out) {
    if (end - at < 3) return false;
    for (int k = 0; k < 3; k++)
      if (at[k] == '\r' || at[k] == '>') return false;
    out.append(at, 3);
    at += 3;
    return true;
  }
  int put_until(int stop, qz_lex::BoundedText &out) {
    for (;;) {
      const char *hit = find(stop);
      put_without_crs(at, hit ? hit : end, out);
      if (hit) {
        at = hit + 1;
        return stop;
      }
      at = end;
      int c = refill();
      if (c == EOF || c == stop) return c;
      if (c != '\r') out.put(c);
    }
  }

 private:
  // The stop byte is often the very next one: the '<' that ended the
  // contents.
  const char *find(int stop) const {
    if (at == end) return nullptr;
    if (static_cast<unsigned char>(*at) == stop) return at;
    return static_cast<const char *>(memchr(at, stop, end - at));
  }
  static void put_without_crs(const char *p, const char *e, qz_lex::BoundedText &out) {
    if (p == e) return;
    while (const char *cr = static_cast<const char *>(memchr(p, '\r', e - p))) {
      out.append(p, cr - p);
      p = cr + 1;
    }
    out.append(p, e - p);
  }
  // Between two blocks is where an endless text or comment can still be
  // stopped.
  int refill() {
    end_if_quit_requested();
    at = file.buffer;
    end = at + read_block(file);
    return at < end ? static_cast<unsigned char>(*at++) : EOF;
  }
};

int read_plain_stream(InputStream *s, char *tag, char *contents) {
  if (!s->fp) {  // nothing open: nothing to deliver
    tag[0] = contents[0] = 0;
    return s->active = 0;
  }
  QZxml_parse(s->fp, tag, contents);
  // A failed read (a directory opened as a file) is no end of the file;
  // without this the stream would deliver empty tags for ever.
  if (s->fp->failed) {
    if (s->active) printf("ERROR: Cannot read %s\n", s->name ? s->name : "");
    return s->active = 0;
  }
  s->active = s->fp->at_end ? 0 : 1;
  return s->active;
}

int read_unsupported_stream(InputStream *s, char *tag, char *contents) {
  printf("ERROR: stream kind %d not supported\n", s->kind);
  tag[0] = contents[0] = 0;
  return s->active = 0;
}

}  // namespace

// ================= Reading tags =================

int QZ_XML_parse(InputStream *stream, char *tag, char *contents) {
  switch (stream->kind) {
    case QZ_PLAIN_FILE:
      return read_plain_stream(stream, tag, contents);
    case QZ_SOCKET:  // the socket reader keeps active itself
      QZxml_parse_soc(stream, tag, contents);
      QZrecord_delivery(stream, tag, contents);
      return stream->active;
    case QZ_KPX_FILE:
      return QZxml_parse_kpx(stream, tag, contents);
    default:
      return read_unsupported_stream(stream, tag, contents);
  }
}

void QZxml_get_next_tag(PlainFile *fp, char *tag) {
  FileBytes in(fp);
  qz_lex::trim_spaces(tag, qz_lex::read_tag(in, tag));
}

void QZxml_get_contents(PlainFile *fp, char *contents) {
  FileBytes in(fp);
  qz_lex::trim_spaces(contents, qz_lex::read_contents(in, contents));
}

void QZxml_parse(PlainFile *fp, char *tag, char *contents) {
  QZxml_get_next_tag(fp, tag);
  QZxml_get_contents(fp, contents);
}
