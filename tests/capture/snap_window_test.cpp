// A snapped picture from a real X window: the viewer runs on its own Xvfb
// server and gets its "p" as a typed key, so the picture comes from whatever
// buffers the window system really gives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support.h"
#include "x_server.h"

namespace {

// A yellow ball in front of a blue background, filling the middle of the window.
const char *ball_scene =
    "<bgcolor R=0.2 G=0.4 B=0.8/>\n"
    "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=40/><pointat x=0 y=0 z=0/></set_camera>\n"
    "<def_sphere name=ball r=1 g=1 b=0 radius=6 nslices=16/>\n"
    "<inst_obj name=b1 kind=ball x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n";

// Types keys into the viewer's window once it is on the screen; false when
// the window did not appear in time.
bool type_into_viewer(const XServer &x, const std::string &keys) { return xdotool_on_viewer(x, "key " + keys); }

// The picture once it is written whole, waiting at most seconds for it.
Ppm wait_for_picture(const std::string &path, int seconds) {
  Ppm p;
  for (int i = 0; i < seconds * 10 && p.width == 0; i++) {
    usleep(100000);
    p = read_ppm(path);
  }
  return p;
}

TEST(SnapInWindow, PictureHoldsTheSceneShownInAnXWindow) {
  if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh)";
  XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  std::string dir = make_temp_dir();
  write_file(dir + "/ball.dat", ball_scene);
  // The frame limit only bounds a run whose keys never arrive.
  Qz3dChild viewer = start_qz3d({"-frames", "1000000", "-fixed_period", "0.03", "-windowsz_x", "320", "-windowsz_y",
                             "200", "ball.dat"},
                            dir, "", x.display);
  ASSERT_GT(viewer.pid, 0);

  bool typed = type_into_viewer(x, "p");
  Ppm p = typed ? wait_for_picture(dir + "/picture00001.ppm", 30) : Ppm();
  if (typed) type_into_viewer(x, "q");
  RunResult r = finish_qz3d(viewer, 15);
  ASSERT_TRUE(typed) << "the viewer window did not appear\n" << r.output;
  ASSERT_EQ(p.width, 320) << r.output;
  ASSERT_EQ(p.height, 200);
  EXPECT_NE(r.output.find("Snapped picture to 'picture00001.ppm'\n"), std::string::npos) << r.output;

  Rgb corner = p.rgb(0, 0), middle = p.rgb(160, 100);
  EXPECT_NEAR(corner.r, 51, 2);
  EXPECT_NEAR(corner.g, 102, 2);
  EXPECT_NEAR(corner.b, 204, 2);
  EXPECT_GT(middle.r, 100) << "the ball is missing";
  EXPECT_GT(middle.g, 100);
  EXPECT_LT(middle.b, middle.r / 2);
}

}  // namespace
