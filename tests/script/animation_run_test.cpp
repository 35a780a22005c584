#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/support.h"

namespace {

// Pixels of one colour in a movie frame: how many, and their mean column.
struct Blob {
  int count = 0;
  double x = 0;
};

struct Frame {
  int width = 0, height = 0;
  Blob red, green;
};

Frame read_frame(const std::string &path) {
  Frame f;
  Ppm picture = read_ppm(path);
  f.width = picture.width;
  f.height = picture.height;
  const unsigned char *px = picture.at(0, 0);
  for (int i = 0; i < f.width * f.height; i++) {
    for (Blob *b : {&f.red, &f.green}) {
      if (dominated_by(px + 3 * i, b == &f.red ? 0 : 1)) {
        b->count++;
        b->x += i % f.width;
      }
    }
  }
  for (Blob *b : {&f.red, &f.green})
    if (b->count) b->x /= b->count;
  return f;
}

}  // namespace

// The red box moves right from 0 to 2 s, the green box is removed at 1 s, and
// from 2.5 to 3.5 s the camera flies over to look straight at the red box.
TEST(AnimationRun, MovieFramesShowMoveRemovalAndCameraFlight) {
  std::string dir = make_temp_dir();
  const int frames = 40;
  RunResult r = run_small_movie("animation.dat", dir, frames, "0.1");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Ok to remove p*.jpg, p*.ppm, and p*.gif ? (y/n) Reading file 'animation.dat'\n"),
            std::string::npos)
      << r.output;
  for (const char *complaint : {"Error", "ERROR", "Warning", "GL error"})
    EXPECT_EQ(r.output.find(complaint), std::string::npos) << complaint << " in:\n" << r.output;

  Frame f[frames];
  for (int n = 0; n < frames; n++) {
    f[n] = read_frame(dir + "/" + movie_frame_name(n));
    ASSERT_EQ(f[n].width, 200) << movie_frame_name(n);
    ASSERT_EQ(f[n].height, 125) << movie_frame_name(n);
    ASSERT_GT(f[n].red.count, 0) << movie_frame_name(n);
  }
  const double centre = (200 - 1) / 2.0;

  // The move: starts left of centre, goes right frame by frame, stops right.
  EXPECT_LT(f[0].red.x, centre - 40);
  for (int n = 1; n < 20; n++) EXPECT_GT(f[n].red.x, f[n - 1].red.x) << movie_frame_name(n);
  EXPECT_GT(f[20].red.x, centre + 40);
  for (int n = 21; n <= 24; n++) EXPECT_NEAR(f[n].red.x, f[20].red.x, 0.5) << movie_frame_name(n);

  // The removal.
  EXPECT_GT(f[5].green.count, 0);
  for (int n = 15; n < frames; n++) EXPECT_EQ(f[n].green.count, 0) << movie_frame_name(n);

  // The camera flight: the box has stopped, but it slides back to the centre.
  EXPECT_LT(f[30].red.x, f[24].red.x - 10);
  EXPECT_NEAR(f[frames - 1].red.x, centre, 2);
}
