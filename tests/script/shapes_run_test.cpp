#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/support.h"

// The viewer reads a script that defines every shape kind and places each one,
// and draws a few frames without a single complaint.
TEST(ShapesScript, EveryShapeKindIsDefinedAndPlacedCleanly) {
  std::string dir = make_temp_dir();
  write_file(dir + "/shapes.dat", read_file(fixture_path("shapes.dat")));
  RunResult r = run_qz3d({"-offscreen", "-frames", "3", "-fixed_period", "0.1", "shapes.dat"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Reading file 'shapes.dat'\n"), std::string::npos) << r.output;
  EXPECT_NE(
      r.output.find("panel: minx=-2 maxx=2 xcntr=0, miny=-1 maxy=3 ycntr=1, minz=-1 maxz=0 zcntr=-0.5\n"),
      std::string::npos)
      << r.output;
  for (const char *complaint : {"Error", "ERROR", "Warning", "Unexpected", "GL error", "zero out vector"})
    EXPECT_EQ(r.output.find(complaint), std::string::npos) << complaint << " in:\n" << r.output;
}

namespace {

struct Pixel {
  int r, g, b;
};

Pixel pixel_of(const std::string &ppm, int width, int x, int y) {
  size_t header = std::string("P6\n800 500\n255\n").size();
  size_t at = header + (size_t(y) * width + x) * 3;
  return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
          static_cast<unsigned char>(ppm[at + 2])};
}

}  // namespace

// The captured movie frame shows each placed shape where the camera sees it.
TEST(ShapesScript, MovieFrameShowsEveryShape) {
  std::string dir = make_temp_dir();
  write_file(dir + "/shapes.dat", read_file(fixture_path("shapes.dat")));
  RunResult r =
      run_qz3d({"-offscreen", "-movie", "-frames", "2", "-fixed_period", "0.1", "shapes.dat"}, dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  std::string frame = read_file(dir + "/picture00001.ppm");  // the first frame is cleared black
  ASSERT_EQ(frame.size(), std::string("P6\n800 500\n255\n").size() + 800 * 500 * 3);
  // 40 units in front of a 40-degree lens, one scene unit is about 17 pixels.
  Pixel ball = pixel_of(frame, 800, 486, 250), post = pixel_of(frame, 800, 314, 250);
  Pixel panel = pixel_of(frame, 800, 400, 215), ring = pixel_of(frame, 800, 400, 120);
  Pixel pad = pixel_of(frame, 800, 400, 336), corner = pixel_of(frame, 800, 5, 5);
  EXPECT_TRUE(ball.r > 150 && ball.g > 150 && ball.b < 60) << "yellow ball";
  EXPECT_TRUE(post.b < 130 && std::abs(post.r - post.g) < 10) << "grey post";
  EXPECT_TRUE(panel.r > 150 && panel.g < 90 && panel.b < 90) << "red panel";
  EXPECT_TRUE(ring.r < 90 && ring.b < 90) << "dark half ring";
  EXPECT_TRUE(pad.b < 130 && pad.r > 90) << "grey pad seen edge-on";
  EXPECT_TRUE(corner.r == 76 && corner.g == 76 && corner.b == 153) << "background";
}
