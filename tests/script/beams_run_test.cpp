/*
 * Makes a 40-frame movie of beams.dat with the viewer and tells from pixel colours which beams are
 * visible at four moments. The run has to end first, as its frames are then read back from the
 * temporary directory. Each chosen frame is reduced to a count per colour, and the counts are held
 * against a table of what should show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/support.h"

namespace {

// Pixels of each kind of beam in one movie frame.
struct BeamPixels {
  int width = 0, height = 0;
  int green = 0, red = 0, yellow = 0, grey = 0, blue = 0;
};

// The unlit line is exactly yellow; the translucent white cone is a grey.
bool yellow(const unsigned char *p) { return p[0] > 240 && p[1] > 240 && p[2] < 20; }
// All three pairs are compared because two small steps can add up: (100, 80, 60) differs by 20 and
// 20 but by 40 from end to end, so it is no grey, while (100, 90, 80) is one. The lower limit
// keeps dark pixels out.
bool grey(const unsigned char *p) {
  return p[0] > 40 && std::abs(p[0] - p[1]) < 30 && std::abs(p[1] - p[2]) < 30 && std::abs(p[0] - p[2]) < 30;
}

BeamPixels read_frame(const std::string &path) {
  BeamPixels f;
  Ppm picture = read_ppm(path);
  f.width = picture.width;
  f.height = picture.height;
  const unsigned char *px = picture.at(0, 0);
  // Walks the picture as one run of three-byte pixels, row after row; each test adds 0 or 1.
  for (int i = 0; i < f.width * f.height; i++) {
    const unsigned char *p = px + 3 * i;
    f.green += dominated_by(p, 1);
    f.red += dominated_by(p, 0);
    f.blue += dominated_by(p, 2);
    f.yellow += yellow(p);
    f.grey += grey(p);
  }
  return f;
}

}  // namespace

TEST(BeamsRun, MovieFramesShowEachBeamDuringItsTimeOnly) {
  std::string dir = make_temp_dir();
  const int frames = 40;
  RunResult r = run_small_movie("beams.dat", dir, frames, "0.1");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string unknown = "Error11: Unknown object instance name 'ghost'\n";
  EXPECT_NE(r.output.find(unknown), std::string::npos) << r.output;
  // The expected message itself contains 'Error', so one copy of it is cut out before the search
  // for complaints. A second one would still be found.
  std::string rest = r.output;
  rest.erase(rest.find(unknown), unknown.size());
  for (const char *complaint : {"Error", "ERROR", "Warning", "GLError"})
    EXPECT_EQ(rest.find(complaint), std::string::npos) << complaint << " in:\n" << r.output;

  // Frame n is drawn at about n / 10 seconds.
  struct Expect {
    int frame;
    bool green, red, grey, yellow;
  };
  // The rows sample the middle of each second: green at 0.5, red at 1.5, grey at 2.5 and nothing
  // at 3.5, with the yellow line through the first three.
  const Expect expect[] = {
      {5, true, false, false, true},
      {15, false, true, false, true},
      {25, false, false, true, true},
      {35, false, false, false, false},
  };
  for (const Expect &e : expect) {
    BeamPixels f = read_frame(dir + "/" + movie_frame_name(e.frame));
    ASSERT_EQ(f.width, 200) << movie_frame_name(e.frame);
    // Keeps a blank picture from passing as the last row, where no beam is expected.
    EXPECT_GT(f.blue, 0) << movie_frame_name(e.frame) << ": the boxes";
    // A beam across the view is about 100 pixels long.
    EXPECT_EQ(f.green > 150, e.green) << movie_frame_name(e.frame) << " green " << f.green;
    EXPECT_EQ(f.red > 150, e.red) << movie_frame_name(e.frame) << " red " << f.red;
    EXPECT_EQ(f.grey > 150, e.grey) << movie_frame_name(e.frame) << " grey " << f.grey;
    EXPECT_EQ(f.yellow > 150, e.yellow) << movie_frame_name(e.frame) << " yellow " << f.yellow;
    // The threshold alone would let up to 150 stray pixels through; green and red must be gone
    // entirely.
    if (!e.green) {
      EXPECT_EQ(f.green, 0) << movie_frame_name(e.frame);
    }
    if (!e.red) {
      EXPECT_EQ(f.red, 0) << movie_frame_name(e.frame);
    }
  }
}
