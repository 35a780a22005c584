// The string helpers the interpreter takes tags apart with. On their own, so
// that the compressed-file tools link them without the stream layer.
#include <cstring>

#include "input/tag_lexer.h"
#include "input/tag_reader.h"

int QZdelim_test(char c, const char *set) { return strchr(set, c) != nullptr; }  // finds the 0 too

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Drops the bytes at both ends of the first len bytes of s for which drop holds.
template <class Drop>
void trim_ends(char *s, size_t len, Drop drop) {
  while (len > 0 && drop(s[len - 1])) --len;
  size_t start = 0;
  while (start < len && drop(s[start])) ++start;
  if (start > 0) memmove(s, s + start, len - start);
  s[len - start] = 0;
}

}  // namespace

void QZremove_leading_trailing(char *s, const char *set) {
  trim_ends(s, strlen(s), [set](char c) { return QZdelim_test(c, set); });
}

void qz_lex::trim_spaces(char *s, size_t len) {
  trim_ends(s, len, [](char c) { return is_space(c); });  // a lambda, so that the test is inlined
}

void QZremove_leading_trailing_spaces(char *s) { qz_lex::trim_spaces(s, strlen(s)); }

void Next_Word(char *line, char *seps, size_t seps_size, char *word, size_t word_size, const char *delims) {
  const char *rest = next_word_at(line, seps, seps_size, word, word_size, DelimiterSet(delims));
  memmove(line, rest, strlen(rest) + 1);
}
