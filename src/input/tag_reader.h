// The tag reader: the next tag and its contents from any kind of stream, the
// plain-file form of the lexical rules (tag_reader.cpp), and the string
// helpers with which the interpreter takes a tag apart (string_helpers.cpp,
// which needs no stream and goes with the compressed format). Uses the stream
// records (streams.h); the lexical rules themselves are in tag_lexer.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "input/streams.h"

// ---- Tag reader (tag_reader.cpp) ----
// Every tag and contents buffer passed here holds QZ_BUFSIZE bytes. A tag or
// contents longer than QZ_BUFSIZE - 1 bytes keeps its first QZ_BUFSIZE - 1
// bytes; the rest, up to its closing '>' or the next '<', is read and dropped,
// with one "Warning: ... truncated." line per over-long text.

// Delivers the next tag and its contents from any kind of stream and returns
// the stream's active flag (0 once the input has ended).
int QZ_XML_parse(InputStream *stream, char *tag, char *contents);
// Plain files: the next tag and contents, trimmed; carriage returns dropped.
void QZxml_parse(PlainFile *fp, char *tag, char *contents);
void QZxml_get_next_tag(PlainFile *fp, char *tag);        // the tag half
void QZxml_get_contents(PlainFile *fp, char *contents);  // the contents half

// ---- String helpers for taking a tag apart (string_helpers.cpp) ----
// Removes, in place, leading and trailing spaces, tabs, line feeds and CRs.
void QZremove_leading_trailing_spaces(char *s);
// 1 when c is in set or is the terminating 0, else 0.
int QZdelim_test(char c, const char *set);
// Removes, in place, leading and trailing characters found in set.
void QZremove_leading_trailing(char *s, const char *set);

// Takes the next word off the front of line: the run of delimiters before it
// goes to seps, the following run of non-delimiters to word, and line keeps the
// rest, starting with the delimiter that ended the word. All three end in 0.
// A separator run or word longer than its buffer (size includes the 0) is
// consumed from the line whole but stored truncated to size - 1 bytes.
void Next_Word(char *line, char *seps, size_t seps_size, char *word, size_t word_size, const char *delims);

// A delimiter set as a table of byte values, for splitting many words with
// the same set.
struct DelimiterSet {
  bool member[256] = {};
  bool ends[256] = {true};  // the members and the terminating 0: where a word ends
  constexpr DelimiterSet() = default;
  constexpr explicit DelimiterSet(const char *chars) {
    for (; *chars; ++chars) member[static_cast<unsigned char>(*chars)] = ends[static_cast<unsigned char>(*chars)] = true;
  }
  constexpr bool has(char c) const { return member[static_cast<unsigned char>(c)]; }
  constexpr bool ends_word(char c) const { return ends[static_cast<unsigned char>(c)]; }
};

// memcpy for the few bytes most words have: copies of fixed sizes, which the
// compiler writes inline, in place of a call.
inline void copy_word_bytes(char *to, const char *from, size_t n) {
  if (n >= 16) {
    memcpy(to, from, n);
  } else if (n >= 8) {
    memcpy(to, from, 8);
    memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    memcpy(to, from, 4);
    memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    memcpy(to, from, 2);
    memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    to[0] = from[0];
  }
}

// Next_Word over a text that is left unchanged: returns where the rest begins.
// A seps_size of 0 stores no separators.
inline const char *next_word_at(const char *line, char *seps, size_t seps_size, char *word, size_t word_size,
                                const DelimiterSet &delims) {
  const char *p = line;
  size_t n = 0;
  for (; delims.has(*p); ++p)  // never has the terminating 0
    if (n + 1 < seps_size) seps[n++] = *p;
  if (seps_size > 0) seps[n] = 0;
  // The word's end is found first and the word copied at once: one test a byte.
  const char *start = p;
  while (!delims.ends_word(*p)) ++p;
  if (word_size > 0) {
    size_t length = std::min(static_cast<size_t>(p - start), word_size - 1);
    copy_word_bytes(word, start, length);
    word[length] = 0;
  }
  return p;
}
template <size_t S, size_t W>
void Next_Word(char *line, char (&seps)[S], char (&word)[W], const char *delims) {
  Next_Word(line, seps, S, word, W, delims);
}
