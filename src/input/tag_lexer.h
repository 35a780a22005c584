// The script's lexical rules, written once over a byte source so that the
// plain-file and socket readers apply exactly the same rules. Private to the
// input subsystem.
//
// A byte source is any type with
//   int next();        // the next byte (0..255), or EOF at the end of the input
//   void back(int c);  // push c back; the following next() returns it again
// A source that drops carriage returns does so inside next(). A source that
// holds its bytes in blocks may also offer the bulk forms
//   int skip_until(int stop);                      // as skip_until below
//   int put_until(int stop, BoundedText &out);     // as put_until below
//   bool put_three(BoundedText &out);              // as put_three below
// which must give exactly what the byte-by-byte forms give.
#pragma once

#include <cstdio>
#include <cstring>

#include "input/streams.h"

namespace qz_lex {

// Fills one QZ_BUFSIZE buffer, keeping the first QZ_BUFSIZE - 1 bytes of an
// over-long text and dropping the rest with one warning per text.
struct BoundedText {
  char *buf;
  const char *what;  // "tag" or "contents", for the warning
  int len = 0;
  bool truncated = false;

  void put(int c) {
    if (len < QZ_BUFSIZE - 1) {
      buf[len++] = static_cast<char>(c);
    } else if (!truncated) {
      truncated = true;
      printf("Warning: %s longer than %d bytes truncated.\n", what, QZ_BUFSIZE - 1);
    }
  }
  // put() for each of n bytes.
  void append(const char *p, size_t n) {
    size_t room = static_cast<size_t>(QZ_BUFSIZE - 1 - len);
    if (n > room) {
      append(p, room);
      put(0);  // warns once
      return;
    }
    if (n > 0) memcpy(buf + len, p, n);
    len += static_cast<int>(n);
  }
  void restart() { len = 0; }
  int finish() {
    buf[len] = 0;
    return len;
  }
};

// Reads up to and including the next stop byte; returns it, or EOF.
template <class Source>
int skip_until(Source &in, int stop) {
  if constexpr (requires { in.skip_until(stop); }) {
    return in.skip_until(stop);
  } else {
    int c;
    do c = in.next();
    while (c != EOF && c != stop);
    return c;
  }
}

// Moves the bytes before the next stop byte into out and consumes the stop
// byte; returns it, or EOF when the input ended first.
template <class Source>
int put_until(Source &in, int stop, BoundedText &out) {
  if constexpr (requires { in.put_until(stop, out); }) {
    return in.put_until(stop, out);
  } else {
    for (int c = in.next();; c = in.next()) {
      if (c == EOF || c == stop) return c;
      out.put(c);
    }
  }
}

// Moves the next three bytes into out at once, when the source holds them
// and none is a '\r' or a '>': the byte-by-byte path decides those. Returns
// whether it did.
template <class Source>
bool put_three(Source &in, BoundedText &out) {
  if constexpr (requires { in.put_three(out); })
    return in.put_three(out);
  else
    return false;
}

// Reads up to and including the next '<'; returns it, or EOF.
template <class Source>
int skip_past_tag_start(Source &in) {
  return skip_until(in, '<');
}

// Skips a comment whose "!--" has just been read: up to and including the
// first '>' directly preceded by two or more '-'.
template <class Source>
void skip_comment(Source &in) {
  int dashes = 0;
  for (int c = in.next(); c != EOF; c = in.next()) {
    if (c == '-')
      ++dashes;
    else if (c == '>' && dashes >= 2)
      return;
    else
      dashes = 0;
  }
}

// The text of the next tag without its brackets, comments skipped; untrimmed.
// Returns its length.
// The first three bytes are taken on their own, since they may open a comment.
template <class Source>
int read_tag(Source &in, char *tag) {
  BoundedText out{tag, "tag"};
  int c = skip_past_tag_start(in);
  while (c != EOF) {
    if (out.len == 0) put_three(in, out);
    if (out.len == 3) {
      if (memcmp(tag, "!--", 3) != 0) {
        put_until(in, '>', out);
        break;
      }
      skip_comment(in);
      c = skip_past_tag_start(in);
      out.restart();
      continue;
    }
    c = in.next();
    if (c == EOF || c == '>') break;
    out.put(c);
  }
  return out.finish();
}

// Everything up to the next '<', which is left unread; untrimmed. Returns its
// length.
template <class Source>
int read_contents(Source &in, char *contents) {
  BoundedText out{contents, "contents"};
  if (put_until(in, '<', out) == '<') in.back('<');
  return out.finish();
}

// QZremove_leading_trailing_spaces for a text whose length is known.
void trim_spaces(char *s, size_t len);

}  // namespace qz_lex
