// Trimming, delimiter membership and word splitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "input/tag_reader.h"

namespace {

// Only the two ends lose their blanks: the space inside "a b" stays, and a text made of nothing
// but blanks becomes the empty string.
TEST(Trim, SpacesTabsLineFeedsAndCarriageReturns) {
  const std::pair<const char *, const char *> cases[] = {
      {" \t\r\n a b \n\r\t ", "a b"}, {"", ""}, {" \t\r\n", ""}, {"x", "x"}, {"  x", "x"}, {"x  ", "x"},
  };
  for (auto [in, out] : cases) {
    char buf[64];
    // The trim works in place, so each literal is first copied into a writable buffer; a new case
    // must fit in 63 characters plus the terminating zero.
    strcpy(buf, in);
    QZremove_leading_trailing_spaces(buf);
    EXPECT_STREQ(buf, out) << "input \"" << in << "\"";
  }
}

// The set replaces the blanks as what may be cut. "//ab/c//" with "/" gives "ab/c" because the
// scan from either end stops at the first character outside the set; ",;," consists of members
// alone and becomes empty, and an empty set cuts nothing.
TEST(Trim, ByCharacterSet) {
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"//ab/c//", "/", "ab/c"}, {"\"ball 1\"", "\"", "ball 1"}, {",;,", ",;", ""}, {"abc", "", "abc"}, {"", "x", ""},
  };
  for (auto [in, set, out] : cases) {
    char buf[64];
    strcpy(buf, in);
    QZremove_leading_trailing(buf, set);
    EXPECT_STREQ(buf, out) << "input \"" << in << "\" set \"" << set << "\"";
  }
}

// Since the zero counts as a member even of an empty set, a scan that runs to the next delimiter
// also stops at the end of the string.
TEST(DelimTest, MembersIncludeTheTerminatingZero) {
  EXPECT_EQ(QZdelim_test('b', "abc"), 1);
  EXPECT_EQ(QZdelim_test('d', "abc"), 0);
  EXPECT_EQ(QZdelim_test('\0', "abc"), 1);
  EXPECT_EQ(QZdelim_test('\0', ""), 1);
  EXPECT_EQ(QZdelim_test('a', ""), 0);
}

// ---- Next_Word ----

struct Step {
  // What one call leaves behind: the delimiters skipped, the word found and the line still to be
  // read.
  std::string seps, word, rest;
  bool operator==(const Step &) const = default;
};

// Lets a failed comparison print the steps as quoted strings, in the same form as the tables
// below.
std::ostream &operator<<(std::ostream &os, const Step &s) {
  return os << "{\"" << s.seps << "\", \"" << s.word << "\", \"" << s.rest << "\"}";
}

// Each call shortens the line by what it consumed, so repeated calls on one buffer walk through
// the text. The text must be shorter than 256 characters.
std::vector<Step> split(const char *text, const char *delims, int calls) {
  char line[256], seps[256], word[256];
  strcpy(line, text);
  std::vector<Step> steps;
  for (int i = 0; i < calls; ++i) {
    Next_Word(line, seps, word, delims);
    steps.push_back({seps, word, line});
  }
  return steps;
}

// The delimiter that ends a word stays in the line and opens the next call's separators. Quotes
// are plain delimiters here, so "ball 1" comes out as two words; the sixth call finds an empty
// line and yields three empty strings.
TEST(NextWord, AttributeLineWordByWord) {
  EXPECT_EQ(split("name=\"ball 1\" x=3", " \t=,\"", 6), (std::vector<Step>{
                                                             {"", "name", "=\"ball 1\" x=3"},
                                                             {"=\"", "ball", " 1\" x=3"},
                                                             {" ", "1", "\" x=3"},
                                                             {"\" ", "x", "=3"},
                                                             {"=", "3", ""},
                                                             {"", "", ""},
                                                         }));
}

// A line of delimiters alone goes wholly into the separators with an empty word, and with no
// delimiters the whole line is one word.
TEST(NextWord, SingleCalls) {
  const std::tuple<const char *, const char *, Step> cases[] = {
      {",,,abc, def", " ,", {",,,", "abc", ", def"}},
      {"", " ,", {"", "", ""}},
      {" ,, \t", " \t,", {" ,, \t", "", ""}},
      {"word", " ", {"", "word", ""}},
      {"mo obj=a/>", " \t,", {"", "mo", " obj=a/>"}},
      {"abc", "", {"", "abc", ""}},
  };
  for (auto [text, delims, expected] : cases)
    EXPECT_EQ(split(text, delims, 1)[0], expected) << "line \"" << text << "\"";
}

// Four spaces are cut to the two that fit before the zero in seps[3], and "abcdefg" to "abc", yet
// the line moves past all eleven characters, so the cut-off "defg" does not return as the next
// word.
TEST(NextWord, TruncatesIntoSmallArraysAndConsumesWholeWord) {
  char line[] = "    abcdefg hij";
  char seps[3], word[4];
  Next_Word(line, seps, word, " ");
  EXPECT_STREQ(seps, "  ");
  EXPECT_STREQ(word, "abc");
  EXPECT_STREQ(line, " hij");
}

TEST(NextWord, SizedFormNeverWritesPastGivenSizes) {
  const size_t sizes[] = {0, 1, 2, 5};
  for (size_t n : sizes) {
    char line[] = ",,,,,,longword,rest";
    char seps[16], word[16];
    memset(seps, 'Z', sizeof seps);
    memset(word, 'Z', sizeof word);
    Next_Word(line, seps, n, word, n, ",");
    // One loop serves both arrays because they have equal length and get the same size n; 'Z'
    // occurs in neither expected text, so any stray write shows.
    for (size_t i = n; i < sizeof seps; ++i) {
      ASSERT_EQ(seps[i], 'Z') << "seps size " << n << " byte " << i;
      ASSERT_EQ(word[i], 'Z') << "word size " << n << " byte " << i;
    }
    // Size 0 leaves not even room for a terminator, so the arrays can be read as strings only from
    // size 1 on. Size 5 gives ",,,," and "long".
    if (n > 0) {
      EXPECT_EQ(std::string(seps), std::string(",,,,,,").substr(0, n - 1));
      EXPECT_EQ(std::string(word), std::string("longword").substr(0, n - 1));
    }
    EXPECT_STREQ(line, ",rest");
  }
}

// Words of every length up to past the widest copy, into buffers of sizes
// around the copy widths: the word is its bytes cut to size - 1, and nothing
// past size is written.
TEST(NextWord, EveryWordLengthIsCopiedWhole) {
  const size_t sizes[] = {1, 2, 3, 4, 5, 8, 9, 16, 17, 40};
  for (size_t length = 1; length <= 33; length++) {
    std::string text = ", " + std::string("abcdefghijklmnopqrstuvwxyz0123456789").substr(0, length) + ",rest";
    for (size_t size : sizes) {
      SCOPED_TRACE("length " + std::to_string(length) + ", size " + std::to_string(size));
      char word[48];
      memset(word, 'Z', sizeof word);
      // This form leaves the text unchanged and returns where the rest begins; the separators are
      // not asked for. With length 10 and size 5 the word is "abcd", and the rest is still
      // ",rest".
      const char *rest = next_word_at(text.c_str(), nullptr, 0, word, size, DelimiterSet(", "));
      EXPECT_EQ(std::string(word), text.substr(2, std::min(length, size - 1)));
      EXPECT_STREQ(rest, ",rest");
      for (size_t i = size; i < sizeof word; i++) ASSERT_EQ(word[i], 'Z') << "byte " << i;
    }
  }
}

}  // namespace
