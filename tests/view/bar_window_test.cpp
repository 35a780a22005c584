// The timeline bar under a real pointer: the viewer runs in an X window on
// its own Xvfb server, xdotool clicks and drags on the bar, and the viewer's
// diagnostics (-v 3) tell which times the bar asked for and whether the
// camera moved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support.h"
#include "view/view.h"
#include "x_server.h"

namespace {

// Read whole at start-up: the bar spans 0 to 100 s, the camera aim's end.
const char *hundred_seconds = "<camera_point 0 100 0 0 0/>\n";

// The bar of a 400-pixel window runs from column 6 (0 s) to 393 (100 s).
double time_at(int x) { return 100.0 * (x - QZ_BAR_MARGIN) / (400 - 1 - 2 * QZ_BAR_MARGIN); }

struct BarLine {
  std::string what;  // "press at", "drag to", "release at"
  double t;
  size_t at;  // where in the output
};

std::vector<BarLine> bar_lines(const std::string &out) {
  std::vector<BarLine> lines;
  const std::string head = " Timeline bar ";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    size_t t = out.find(" T=", at);
    lines.push_back({out.substr(at + head.size(), t - at - head.size()), atof(out.c_str() + t + 3), at});
  }
  return lines;
}

// Waits until the viewer has reported at least n bar lines, the last of
// them a release when n asks for one past a drag.
bool wait_for_bar_lines(const Qz3dChild &viewer, size_t n, int timeout_s) {
  for (int waited = 0; waited < timeout_s * 20; waited++) {
    std::vector<BarLine> lines = bar_lines(read_file(viewer.output_path));
    if (lines.size() >= n && (n < 6 || lines.back().what == "release at")) return true;
    usleep(50000);
  }
  return false;
}

TEST(BarInWindow, ClickJumpsAndDragScrubsWithoutMovingTheCamera) {
  if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh)";
  XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  std::string dir = make_temp_dir();
  write_file(dir + "/hundred.dat", hundred_seconds);
  // The frame limit only bounds a run whose pointer never arrives.
  Qz3dChild viewer = start_qz3d({"-v", "3", "-timeline", "-rwfbd", "-frames", "1000000", "-fixed_period", "0.001",
                                 "-windowsz_x", "400", "-windowsz_y", "200", "hundred.dat"},
                                dir, "", x.display);
  ASSERT_GT(viewer.pid, 0);
  auto at = [](int px, int py) { return " mousemove --window %1 " + std::to_string(px) + " " + std::to_string(py); };
  // Each step waits for the viewer to report the last one, so a slow frame
  // (a loaded machine, a sanitized build) cannot merge or reorder them.
  auto step = [&](const std::string &commands, size_t lines_then) {
    return xdotool_on_viewer(x, commands) && wait_for_bar_lines(viewer, lines_then, 30);
  };
  bool done = step(at(102, 190) + " click 1", 2) &&                     // a click
              step(at(50, 190) + " mousedown 1", 3) &&                  // a drag
              step(at(150, 192), 4) && step(at(300, 185) + " sleep 0.2 mouseup 1", 6) &&
              xdotool_on_viewer(x, at(50, 100) + " mousedown 1 sleep 0.3" + at(140, 100) +  // above the bar
                                       " sleep 0.3 mouseup 1") &&
              wait_for_output(viewer, " CameraPosition = ", 30);
  // Not checked: the window may be gone before the key's release reaches it,
  // and xdotool reports that. The viewer's status says whether q ended it.
  xdotool_on_viewer(x, " key q");
  RunResult r = finish_qz3d(viewer, 15);
  ASSERT_TRUE(done) << "a pointer step was not reported\n" << r.output;
  EXPECT_EQ(r.status, 0) << "q ends the viewer";
  std::vector<BarLine> lines = bar_lines(r.output);
  ASSERT_GE(lines.size(), 5u) << r.output;

  EXPECT_EQ(lines[0].what, "press at");
  EXPECT_NEAR(lines[0].t, time_at(102), 1e-3);
  EXPECT_EQ(lines[1].what, "release at");
  EXPECT_NEAR(lines[1].t, time_at(102), 1e-3);

  EXPECT_EQ(lines[2].what, "press at");
  EXPECT_NEAR(lines[2].t, time_at(50), 1e-3);
  bool passed_150 = false;
  for (size_t i = 3; i + 1 < lines.size(); i++) {
    EXPECT_EQ(lines[i].what, "drag to") << i;
    EXPECT_GE(lines[i].t, lines[i - 1].t) << "the requests follow the pointer";
    passed_150 = passed_150 || std::abs(lines[i].t - time_at(150)) < 1e-3;
  }
  EXPECT_TRUE(passed_150) << r.output;
  EXPECT_EQ(lines.back().what, "release at");
  EXPECT_NEAR(lines.back().t, time_at(300), 1e-3);

  size_t camera = r.output.find(" CameraPosition = ");
  EXPECT_NE(camera, std::string::npos) << "the drag above the bar moves the camera\n" << r.output;
  EXPECT_GT(camera, lines.back().at) << "no bar press moved it";
}

}  // namespace
