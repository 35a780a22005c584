/*
 * Checks the geometry of the stroke font by comparing the vertices text_points returns with
 * positions worked out by hand. Vertices come in pairs, one pair for a stroke. At size 1 a grid
 * column is 0.8 wide and a row 1 high, with rows counted downwards, so column 4 of row 9 lies at
 * (3.2, -9). The tests open a window before they ask for points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/support.h"
#include "text_test_support.h"

namespace {

struct Extent {
  float top, bottom, left, right;
};

Extent extent_of(const std::vector<Point2> &points) {
  // The bounds start inside out, so the first point replaces all four; without points they stay
  // that way, with left greater than right.
  Extent e{-1e9f, 1e9f, 1e9f, -1e9f};
  for (const Point2 &p : points) {
    e.top = std::max(e.top, p.y);
    e.bottom = std::min(e.bottom, p.y);
    e.left = std::min(e.left, p.x);
    e.right = std::max(e.right, p.x);
  }
  return e;
}

// The question mark is left out because it is what characters without a glyph are drawn as, and a
// test below expects these characters to differ from it.
const std::string own_glyphs =
    " !%'()*+,-./0123456789:;<=>ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_abcdefghijklmnopqrstuvwxyz";

}  // namespace

TEST(StrokeFont, CapitalAIsThreeStrokesOnTheGrid) {
  open_test_window();
  std::vector<Point2> want = {{0.8f, -9}, {3.2f, 0}, {3.2f, 0}, {5.6f, -9}, {1.6f, -7}, {4.8f, -7}};
  std::vector<Point2> got = text_points("A", 1, 10);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) {
    EXPECT_NEAR(got[k].x, want[k].x, 2e-3) << k;
    EXPECT_NEAR(got[k].y, want[k].y, 2e-3) << k;
  }
}

TEST(StrokeFont, CharactersAdvanceOneCellAndSpacesDrawNothing) {
  open_test_window();
  // The first stroke of I is (0,3)-(0,5): at size 2 the second I starts at (9.5 + 3) * 2 * 0.8.
  std::vector<Point2> two = text_points("II", 2);
  ASSERT_EQ(two.size(), 12u);
  EXPECT_NEAR(two[6].x, 20.0f, 2e-3);
  EXPECT_NEAR(two[6].y, 0.0f, 2e-3);

  EXPECT_TRUE(text_points(" ", 1).empty());
  std::vector<Point2> spaced = text_points(" I", 2), single = text_points("I", 2);
  ASSERT_EQ(spaced.size(), single.size());
  for (size_t k = 0; k < single.size(); k++) EXPECT_NEAR(spaced[k].x - single[k].x, 9.5f * 2 * 0.8f, 2e-3);
}

TEST(StrokeFont, GlyphsSitOnTheirRows) {
  open_test_window();
  struct Case {
    std::string chars;
    float top_row, bottom_row;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 9},
      {"bdfhklt", 0, 9},
      {"acemnorsuvwxz", 4, 9},
      {"gjpqy", 4, 12},  // descenders; i and j have their dots higher
      {",", 8, 10},
  };
  for (const Case &c : cases) {
    for (char ch : c.chars) {
      Extent e = extent_of(text_points(std::string(1, ch), 1));
      float top = ch == 'j' ? 1.5f : c.top_row;
      EXPECT_FLOAT_EQ(e.top, -top) << ch;
      EXPECT_FLOAT_EQ(e.bottom, -c.bottom_row) << ch;
    }
  }
  for (char ch : own_glyphs) {
    Extent e = extent_of(text_points(std::string(1, ch), 1));
    if (ch == ' ') continue;
    EXPECT_GE(e.left, -1e-4f) << ch;
    // Glyphs keep within 8 of the 9.5 columns a character advances, so neighbours stay at least
    // 1.2 apart at size 1.
    EXPECT_LE(e.right, 8 * 0.8f + 1e-4f) << ch;
  }
}

TEST(StrokeFont, CharactersWithoutAGlyphAreAQuestionMark) {
  open_test_window();
  std::vector<Point2> question = text_points("?", 1);
  EXPECT_EQ(question.size(), 18u);
  EXPECT_FLOAT_EQ(extent_of(question).bottom, -9);
  // Where char is signed, 200 and 128 arrive as -56 and -128, so the glyph lookup has to cope with
  // negative values too.
  const char others[] = {'#', '"', '$', '&', '@', '\\', '`', '{', '|', '}', '~', '\n', '\x01',
                         static_cast<char>(200), static_cast<char>(128)};
  for (char ch : others) EXPECT_EQ(text_points(std::string(1, ch), 1), question) << int(ch);
  for (char ch : own_glyphs) EXPECT_NE(text_points(std::string(1, ch), 1), question) << ch;
}

TEST(StrokeFont, OffsetsShiftEveryVertex) {
  open_test_window();
  std::vector<Point2> plain = text_points("Ag", 1.5f);
  // The offsets are added after scaling: at size 1.5 the shift is still -3 and 5, not -4.5 and
  // 7.5.
  QZ_Xoffset = -3;
  QZ_Yoffset = 5;
  std::vector<Point2> shifted = text_points("Ag", 1.5f);
  ASSERT_EQ(shifted.size(), plain.size());
  for (size_t k = 0; k < plain.size(); k++) {
    EXPECT_NEAR(shifted[k].x, plain[k].x - 3, 2e-3);
    EXPECT_NEAR(shifted[k].y, plain[k].y + 5, 2e-3);
  }
}
