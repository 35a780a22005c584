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

// The captured movie frame shows each placed shape where the camera sees it.
TEST(ShapesScript, MovieFrameShowsEveryShape) {
  std::string dir = make_temp_dir();
  write_file(dir + "/shapes.dat", read_file(fixture_path("shapes.dat")));
  RunResult r =
      run_qz3d({"-offscreen", "-movie", "-frames", "2", "-fixed_period", "0.1", "shapes.dat"}, dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  Ppm frame = read_ppm(dir + "/picture00001.ppm");  // the first frame is cleared black
  ASSERT_EQ(frame.width, 800);
  ASSERT_EQ(frame.height, 500);
  // 40 units in front of a 40-degree lens, one scene unit is about 17 pixels.
  Rgb ball = frame.rgb(486, 250), post = frame.rgb(314, 250), panel = frame.rgb(400, 215);
  Rgb ring = frame.rgb(400, 120), pad = frame.rgb(400, 336), corner = frame.rgb(5, 5);
  EXPECT_TRUE(ball.r > 150 && ball.g > 150 && ball.b < 60) << "yellow ball";
  EXPECT_TRUE(post.b < 130 && std::abs(post.r - post.g) < 10) << "grey post";
  EXPECT_TRUE(panel.r > 150 && panel.g < 90 && panel.b < 90) << "red panel";
  EXPECT_TRUE(ring.r < 90 && ring.b < 90) << "dark half ring";
  EXPECT_TRUE(pad.b < 130 && pad.r > 90) << "grey pad seen edge-on";
  EXPECT_TRUE(corner.r == 76 && corner.g == 76 && corner.b == 153) << "background";
}
