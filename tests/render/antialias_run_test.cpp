// -msaa in whole runs, headless and in a real X window: the movie frames of a
// turned box get smoothed edges (many colours where the faces meet the
// background) and keep every pixel away from the edges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support.h"
#include "x_server.h"

namespace {

int distinct_colours(const Ppm &p) {
  std::set<std::string> colours;
  for (size_t i = 0; i + 3 <= p.pixels.size(); i += 3) colours.insert(p.pixels.substr(i, 3));
  return int(colours.size());
}

// A pixel of p whose eight neighbours share its colour: no edge near it.
bool away_from_edges(const Ppm &p, int x, int y) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      for (int c = 0; c < 3; c++)
        if (p.at(x + dx, y + dy)[c] != p.at(x, y)[c]) return false;
  return true;
}

// Pixels away from the hard frame's edges that the smoothed frame changed by more than 1.
int inside_pixels_changed(const Ppm &hard, const Ppm &smooth) {
  int changed = 0;
  for (int y = 1; y + 1 < hard.height; y++)
    for (int x = 1; x + 1 < hard.width; x++) {
      if (!away_from_edges(hard, x, y)) continue;
      for (int c = 0; c < 3; c++) changed += std::abs(int(hard.at(x, y)[c]) - int(smooth.at(x, y)[c])) > 1;
    }
  return changed;
}

// The box's second movie frame at 200 by 125, headless or on the X display.
Ppm box_frame(const std::vector<std::string> &extra, const std::string &display = "") {
  std::string dir = make_temp_dir();
  write_file(dir + "/box.dat", read_file(fixture_path("rotated_box.dat")));
  std::vector<std::string> args = {"-fixed_period", "0.04", "-frames", "2", "-windowsz_x", "200", "-windowsz_y",
                                   "125", "-movie"};
  if (display.empty()) args.insert(args.begin(), "-offscreen");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("box.dat");
  RunResult r = finish_qz3d(start_qz3d(args, dir, "y\n", display), 60);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
  return read_ppm(dir + "/" + movie_frame_name(1));
}

void expect_smoothed(const Ppm &hard, const Ppm &smooth) {
  ASSERT_EQ(hard.width, 200);
  ASSERT_EQ(smooth.width, 200);
  EXPECT_LE(distinct_colours(hard), 4) << "three faces on the background";
  EXPECT_GT(distinct_colours(smooth), 12) << "edge pixels mix face and background";
  EXPECT_EQ(inside_pixels_changed(hard, smooth), 0);
}

TEST(AntialiasRun, FourSamplesSmoothTheBoxHeadless) { expect_smoothed(box_frame({}), box_frame({"-msaa", "4"})); }

TEST(AntialiasRun, FourSamplesSmoothTheBoxInAnXWindow) {
  if (!installed("Xvfb")) GTEST_SKIP() << "needs Xvfb (tools/setup.sh)";
  XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  expect_smoothed(box_frame({}, x.display), box_frame({"-msaa", "4"}, x.display));
}

// The samples follow the window: after a resize the snapped picture has the
// new size and the box, drawn whole in its middle, still smoothed.
TEST(AntialiasRun, ResizedXWindowIsSmoothedAtItsNewSize) {
  if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh)";
  XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  std::string dir = make_temp_dir();
  write_file(dir + "/box.dat", read_file(fixture_path("rotated_box.dat")));
  // The frame limit only bounds a run whose keys never arrive.
  Qz3dChild viewer = start_qz3d({"-frames", "1000000", "-fixed_period", "0.03", "-windowsz_x", "200", "-windowsz_y",
                                 "125", "-msaa", "4", "box.dat"},
                                dir, "", x.display);
  ASSERT_GT(viewer.pid, 0);
  bool done = xdotool_on_viewer(x, "windowsize --sync %1 320 200 sleep 0.5 key p");
  Ppm p;
  for (int i = 0; i < 300 && done && p.width == 0; i++) {
    usleep(100000);
    p = read_ppm(dir + "/picture00001.ppm");
  }
  if (done) xdotool_on_viewer(x, "key q");
  RunResult r = finish_qz3d(viewer, 15);
  ASSERT_TRUE(done) << "the viewer window did not appear\n" << r.output;
  ASSERT_EQ(p.width, 320) << r.output;
  ASSERT_EQ(p.height, 200);
  EXPECT_GT(distinct_colours(p), 12);
  EXPECT_GT(p.rgb(160, 70).r, 100) << "the upper half of the box is missing";
  EXPECT_GT(p.rgb(160, 130).r, 100) << "the lower half of the box is missing";
  EXPECT_EQ(p.rgb(316, 4).g, 0) << "the top right corner shows the background";
}

}  // namespace
