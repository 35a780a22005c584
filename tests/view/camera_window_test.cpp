// The camera keys in a real X window: the viewer runs on its own Xvfb
// server, xdotool types x, v, i with a click, k and j, and pictures snapped
// with p show what each did. Each wait fails after 20 s.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/camera_frames.h"
#include "support/support.h"
#include "x_server.h"

namespace {

const char *fixture = "fit.dat";
constexpr int wait_s = 20;

struct CameraWindow {
  XServer x;
  std::string dir = make_temp_dir();
  Qz3dChild viewer;
  int snapped = 0;
  bool ended = false;

  CameraWindow() {
    write_file(dir + "/" + fixture, read_file(fixture_path(fixture)));
    std::vector<std::string> args = {"-frames", "1000000", "-windowsz_x", std::to_string(frame_width),
                                     "-windowsz_y", std::to_string(frame_height), fixture};
    if (!x.display.empty()) viewer = start_qz3d(args, dir, "", x.display);
  }
  ~CameraWindow() {
    if (ended || viewer.pid <= 0) return;
    kill(viewer.pid, SIGKILL);
    waitpid(viewer.pid, nullptr, 0);
  }
  CameraWindow(const CameraWindow &) = delete;
  CameraWindow &operator=(const CameraWindow &) = delete;

  bool send(const std::string &commands) { return xdotool_on_viewer(x, commands, wait_s); }

  // The picture snapped after the keys, once it is written whole.
  Ppm snap_after(const std::string &keys) {
    if (!send("key " + keys + " sleep 0.3 key p")) return {};
    std::string path = dir + "/" + movie_frame_name(++snapped);
    for (int i = 0; i < wait_s * 10; i++) {
      Ppm p = read_ppm(path);
      if (p.width != 0) return p;
      usleep(100000);
    }
    return {};
  }

  RunResult quit() {
    send("key q");
    ended = true;
    return finish_qz3d(viewer, wait_s);
  }
};

}  // namespace

TEST(CameraKeysInWindow, GridFitFollowAndStop) {
  if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh)";
  CameraWindow run;
  ASSERT_GT(run.viewer.pid, 0) << "Xvfb did not start";
  Ppm plain = run.snap_after("n");
  ASSERT_GT(plain.width, 0) << "no picture from the window";
  EXPECT_EQ(grey_pixels(plain), 0);
  EXPECT_EQ(blob_of(plain, 0).count, 0) << "red starts out of view";

  Ppm grid = run.snap_after("x");
  EXPECT_GT(grey_pixels(grid), 100);
  Ppm fitted = run.snap_after("x v");
  EXPECT_EQ(grey_pixels(fitted), 0) << "the second x hides the grid";
  for (int c = 0; c < 3; c++) EXPECT_GT(blob_of(fitted, c).count, 10) << "channel " << c;

  // The blue box sits at the middle of the fitted view: pick it and follow it.
  std::string centre = std::to_string(frame_width / 2) + " " + std::to_string(frame_height / 2);
  ASSERT_TRUE(run.send("key i mousemove --window %1 " + centre + " click 1"));
  Ppm following = run.snap_after("k");
  EXPECT_GT(label_pixels(following), 20);
  Ppm stopped = run.snap_after("j");
  EXPECT_EQ(label_pixels(stopped), 0);
  RunResult r = run.quit();
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char *line : {"Selected object:   b\n", "Following b (lookat).\n", "Stopped following b.\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << " in\n" << r.output;
}
