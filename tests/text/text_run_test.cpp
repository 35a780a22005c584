#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

struct Band {
  int first_row, end_row;  // rows counted from the top of the picture
};
// Where the fixture's rows of text fall in a 200 x 125 frame.
const Band hello{10, 40}, world{42, 70}, letters{72, 101}, clock_band{102, 125};

struct Picture : Ppm {
  // Lit pixels of the band and their summed channels.
  int lit(const Band &b, long sums[3] = nullptr) const {
    int n = 0;
    for (int y = b.first_row; y < b.end_row; y++) {
      for (int x = 0; x < width; x++) {
        const unsigned char *p = at(x, y);
        if (p[0] + p[1] + p[2] == 0) continue;
        n++;
        if (sums)
          for (int c = 0; c < 3; c++) sums[c] += p[c];
      }
    }
    return n;
  }
  // Which pixels of the band are lit, one character each: the shapes drawn,
  // whatever the lighting made of their colours.
  std::string mask(const Band &b) const {
    std::string m;
    for (int y = b.first_row; y < b.end_row; y++)
      for (int x = 0; x < width; x++) m += at(x, y)[0] + at(x, y)[1] + at(x, y)[2] ? '#' : '.';
    return m;
  }
};

// The channel (0 red, 1 green, 2 blue) that is brightest over the band.
int strongest_channel(const Picture &p, const Band &b) {
  long sums[3] = {0, 0, 0};
  p.lit(b, sums);
  int best = 0;
  for (int c = 1; c < 3; c++)
    if (sums[c] > sums[best]) best = c;
  return best;
}

}  // namespace

// Frame n is drawn at 0.5 n s; the clock ticks every 0.5 s, each tick showing
// the time of the frame after which it is realized.
TEST(TextRun, MovieFramesShowTheCaptionsAndARunningClock) {
  std::string dir = make_temp_dir();
  const int frames = 5;
  RunResult r = run_small_movie("text.dat", dir, frames, "0.5", {"-v", "11"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Reading file 'text.dat'\n"
                          "Set camera fov=40, minZ=1, maxZ=1000 cx=0, cy=0 cz=100 px=0 py=0 pz=0\n"
                          "Defining text string: 'Hello'\n"
                          "Inst: t1 title -30 25 0 0 0 0\n"
                          "Placing text string: 'World'\n"
                          "Placing text string: 'gjpqy?'\n"),
            std::string::npos)
      << r.output;
  for (const char *complaint : {"Error", "ERROR", "Warning", "GL error", "Unexpected"})
    EXPECT_EQ(r.output.find(complaint), std::string::npos) << complaint << " in:\n" << r.output;

  std::vector<Picture> f;
  for (int n = 0; n < frames; n++) {
    std::string name = movie_frame_name(n);
    f.push_back({read_ppm(dir + "/" + name)});
    ASSERT_EQ(f[n].width, 200) << name;
    ASSERT_EQ(f[n].height, 125) << name;
  }
  const Band gaps[] = {{0, 10}, {40, 42}, {70, 72}, {101, 102}};
  for (const Band &gap : gaps) EXPECT_EQ(f[0].lit(gap), 0) << gap.first_row;
  for (const Band &b : {hello, world, letters, clock_band}) EXPECT_GT(f[0].lit(b), 100) << b.first_row;
  EXPECT_EQ(strongest_channel(f[0], hello), 0);
  EXPECT_EQ(strongest_channel(f[0], world), 1);
  EXPECT_EQ(strongest_channel(f[0], letters), 2);

  // T=0, then 00:00:00, 00:00:01 twice, 00:00:02; the captions never change.
  auto clock_shown = [&](int n) { return f[n].mask(clock_band); };
  EXPECT_TRUE(clock_shown(0) != clock_shown(1));
  EXPECT_TRUE(clock_shown(1) != clock_shown(2));
  EXPECT_TRUE(clock_shown(2) == clock_shown(3));
  EXPECT_TRUE(clock_shown(3) != clock_shown(4));
  for (int n = 1; n < frames; n++) EXPECT_TRUE(f[n].mask(letters) == f[0].mask(letters)) << n;
}
