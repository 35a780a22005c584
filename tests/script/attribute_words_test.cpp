// Attribute reading shared by the handlers: numbers by the C scan rules and
// words taken off a tag text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "script/script.h"

namespace {

// Plain decimals, the words around them that only the C scan decides, and
// values at the ends of the float range.
const char *const awkward_words[] = {
    "12", "-12", "0", "-0", "3/", "12.5", "0.25/", "5.", "-.5", ".5", " 12", "\t7", "+1", "-", "", ".", "-.",
    "1e3", "1E-2", "1e", "1e+", "2.5e3x", "1.5abc", "1.5.3", "1,5", "12 34", "inf", "-inf", "nan", "INFINITY",
    "0x1p3", "0x", "0X1A", "1x", "3e38", "4e38", "1e39", "-1e39", "1e-38", "1e-45", "1e-46", "1.17549435e-38",
    "-0.000", "1234567", "12345678", "9.999999", "0.0000000001", "0.00000000001", "16777.215",
    "0.000000000000000000000000000001", "123456789012345678901234567890", "1234567890123456789012345678901",
    "340282356779733661637539395458142568448", "16777217", "0.1", "0.30000000000000004", "999999999", "abc", "=3",
};

TEST(ScanNumbers, FloatsMatchTheCScanOnAwkwardWords) {
  for (const char *word : awkward_words) {
    SCOPED_TRACE(std::string("word '") + word + "'");
    float expected = 42.0f, got = 42.0f;  // a failed scan leaves the value alone
    bool expected_ok = sscanf(word, "%f", &expected) == 1;
    EXPECT_EQ(scan_float(word, &got), expected_ok);
    EXPECT_EQ(memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
  }
}

TEST(ScanNumbers, IntsMatchTheCScanOnAwkwardWords) {
  const char *const words[] = {"12", "-12", "0", "-0", "3/", "12.5", " 12", "+1", "-", "", "1e3", "12abc",
                               "999999999", "-999999999", "2147483647", "-2147483648", "0x1A", "007", "abc"};
  for (const char *word : words) {
    SCOPED_TRACE(std::string("word '") + word + "'");
    int expected = 42, got = 42;
    bool expected_ok = sscanf(word, "%d", &expected) == 1;
    EXPECT_EQ(scan_int(word, &got), expected_ok);
    EXPECT_EQ(got, expected);
  }
}

// A number taken off a text in one step gives the value, the outcome and the
// rest of the text that taking the word and scanning it give, whatever ends
// the word, and on a failed scan leaves the word for the message.
TEST(TagWordsCursor, NumbersTakenInOneStepMatchTheWordScanned) {
  const char *const ends[] = {"", " y=2/", "/", "/ z", "\"/", ",", "=", "\t", "abc", "7", "."};
  const DelimiterSet *const sets[] = {&QZ_SEP_A, &QZ_SEP_B, &QZ_SEP_C, &QZ_SEP_D};
  for (const char *word : awkward_words)
    for (const char *end : ends)
      for (const DelimiterSet *set : sets) {
        std::string text = std::string(" x=") + word + end;
        SCOPED_TRACE("text '" + text + "'");
        TagWords expected(text.c_str()), got(text.c_str());
        expected.next(*set), got.next(*set);
        float expected_value = 42.0f, got_value = 42.0f;
        bool expected_ok = scan_float(expected.next(*set), &expected_value);
        EXPECT_EQ(got.next_number(*set, &got_value), expected_ok);
        EXPECT_EQ(memcmp(&got_value, &expected_value, sizeof got_value), 0) << got_value << " vs " << expected_value;
        EXPECT_EQ(got.line, expected.line);
        if (!expected_ok) EXPECT_STREQ(got.word, expected.word);
      }
}

// The cursor gives the words Next_Word gives, call by call, with the same
// rest of the line, and leaves the text itself as it was.
TEST(TagWordsCursor, GivesNextWordsWordsAndLeavesTheTextAlone) {
  const char *const texts[] = {"mo obj=boat1 T1=10 T2=20 x=0 y=0 z=0/", "name=\"ball 1\" x=3", ",,,abc, def", "", " \t,",
                               "kind=box/"};
  const char *const sets[] = {" \t,", " \t=,\"/", " \t=,\"", " \t,/"};
  for (const char *text : texts) {
    SCOPED_TRACE(std::string("text '") + text + "'");
    char line[64], seps[64], word[64];
    snprintf(line, sizeof line, "%s", text);
    std::string original = text;
    TagWords words(original.c_str());
    for (int call = 0; call < 10; call++) {
      const char *set = sets[call % 4];
      Next_Word(line, seps, word, set);
      EXPECT_STREQ(words.next(DelimiterSet(set)), word);
      EXPECT_STREQ(words.line, line);
    }
    EXPECT_EQ(original, text);
  }
}

}  // namespace
