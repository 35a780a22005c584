// The control tags for colours and trails, read by the real viewer: a colour
// from its time on and back, and one line for each thing they cannot do.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Runs the viewer offscreen on a small scene plus the tags under test, then judges the result by
// its exit status, its printed output and the centre pixel of the saved movie frames. The scene is
// a red ball at the origin with the camera looking straight at it, so red there means the type's
// own colour and blue or green means a tag took effect.
const char *const scene =
    "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=60/><pointat x=0 y=0 z=0/></set_camera>\n"
    "<def_sphere name=ball r=1 g=0 b=0 radius=5/>\n"
    "<inst_obj name=o kind=ball x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n";

// The tags follow the scene in the file, so instance o is already defined when they are read. The
// clock steps 0.1 a frame, which ties frame numbers to T values.
RunResult run_scene(const std::string &dir, const std::string &tags, int frames) {
  write_file(dir + "/scene.dat", std::string(scene) + tags);
  return run_qz3d({"-offscreen", "-fixed_period", "0.1", "-frames", std::to_string(frames), "-windowsz_x", "200",
                   "-windowsz_y", "125", "-movie", "scene.dat"},
                  dir, "y\n");
}

TEST(LookTags, ColourFromItsTimeOnAndBackToTheTypes) {
  std::string dir = make_temp_dir();
  RunResult r = run_scene(dir,
                          "<ctl_colour obj=o r=0 g=0 b=1 T=1 />\n"
                          "<ctl_colour_off obj=o T=2 />\n"
                          "<ctl_colour obj=o r=0 g=1 b=0 T=3 />\n",
                          36);
  ASSERT_EQ(r.status, 0) << r.output;
  // T=1, 2 and 3 fall near frames 10, 20 and 30, so the samples lie on both sides of each change:
  // red at 9, blue at 12 and 19, red again at 22, green at 35, the last of the 36 frames.
  const struct {
    int frame, channel;
  } expected[] = {{5, 0}, {9, 0}, {12, 2}, {19, 2}, {22, 0}, {35, 1}};
  for (auto [frame, channel] : expected) {
    Ppm p = read_ppm(dir + "/" + movie_frame_name(frame));
    // Stops before a pixel is taken from a picture with no width.
    ASSERT_GT(p.width, 0) << "frame " << frame;
    EXPECT_TRUE(dominated_by(p.at(100, 62), channel)) << "frame " << frame;
  }
}

TEST(LookTags, UntimedColourActsWhenRead) {
  std::string dir = make_temp_dir();
  // One frame is enough: without T the colour must already show in frame 0.
  RunResult r = run_scene(dir, "<ctl_colour obj=o r=0 g=0 b=1 />\n", 1);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(dominated_by(read_ppm(dir + "/" + movie_frame_name(0)).at(100, 62), 2));
}

// Each bad tag says why on one line and does nothing; the viewer goes on
// (the good tag after them is carried out).
TEST(LookTags, BadInputGetsOneLineAndIsNotCarriedOut) {
  // Each expected text ends in a newline, so nothing may follow the message on its line.
  const struct {
    const char *tag, *line;
  } cases[] = {
      {"<ctl_colour obj=nobody r=1 />", "Error: ctl_colour: unknown instance 'nobody'\n"},
      {"<ctl_colour r=1 />", "Error: ctl_colour: needs obj=\n"},
      {"<ctl_colour obj=o r=2 />", "Error: ctl_colour: bad value r='2'\n"},
      {"<ctl_colour obj=o g=x />", "Error: ctl_colour: bad value g='x'\n"},
      {"<ctl_colour obj=o T=nan />", "Error: Reading ctl_colour field T 'nan'\n"},
      {"<ctl_colour obj=o length=3 />", "Error: ctl_colour: unexpected attribute 'length'\n"},
      {"<ctl_colour_off obj=o r=1 />", "Error: ctl_colour_off: unexpected attribute 'r'\n"},
      {"<ctl_trail kind=nothing />", "Error: ctl_trail: unknown type 'nothing'\n"},
      {"<ctl_trail obj=o kind=ball />", "Error: ctl_trail: takes obj= or kind=, not both\n"},
      {"<ctl_trail obj=o length=0 />", "Error: ctl_trail: bad value length='0'\n"},
      {"<ctl_trail length=2 />", "Error: ctl_trail: needs obj= or kind=\n"},
      {"<ctl_trail_off obj=o length=2 />", "Error: ctl_trail_off: unexpected attribute 'length'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tag);
    std::string dir = make_temp_dir();
    // The good tag turns the red ball blue, which shows that reading went on past the bad one.
    RunResult r = run_scene(dir, std::string(c.tag) + "\n<ctl_colour obj=o r=0 g=0 b=1 />\n", 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    // Searching from one past the match skips the expected line's own "Error"; a second one after
    // it fails the case.
    EXPECT_EQ(r.output.find("Error", r.output.find(c.line) + 1), std::string::npos) << "one line only";
    EXPECT_TRUE(dominated_by(read_ppm(dir + "/" + movie_frame_name(0)).at(100, 62), 2)) << "the viewer goes on";
  }
}

}  // namespace
