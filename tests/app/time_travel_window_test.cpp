// Time travel in a real X window: the viewer runs on its own Xvfb server,
// xdotool clicks and drags on the timeline bar and types the time-travel
// keys, and every picture snapped ("p") while the clock is held must be,
// byte for byte, the frame a plain run with the same fixed period draws at
// the time the viewer was sent to. A window run makes frames as fast
// as it can, so nothing here expects the clock at a wall-clock time: a
// paused clock's time is read from the viewer's -v 3 report, and each wait
// (for a picture, a report, the window) fails after 20 s.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "view/view.h"
#include "x_server.h"

namespace {

// The fixture spans 0 to 400 s, all read at start-up, so the bar's axis stays
// as it is while the clock runs freely before the first key arrives.
const char *fixture = "time_travel.dat";
constexpr double span = 400;
constexpr float period = 0.05f;
const char *period_text = "0.05";
constexpr int width = 200, height = 125;
constexpr int bar_row = height - QZ_BAR_HEIGHT / 2;
constexpr int wait_s = 20;        // any wait longer than this is a hang
constexpr int plain_run_s = 100;  // a run of a thousand frames, sanitized

double time_at_column(int x) { return span * (x - QZ_BAR_MARGIN) / (width - 1 - 2 * QZ_BAR_MARGIN); }

// The clock's Tnow before frame k, summed as the clock sums it.
double time_of_frame(size_t k) {
  double t = 0;
  for (size_t i = 0; i < k; i++) t += double(period);
  return t;
}

// The frame a seek to t lands on: the first that reaches t.
size_t frame_at(double t) {
  size_t k = 0;
  for (double now = 0; now < t - 0.01 * double(period); now += double(period)) k++;
  return k;
}

// A picture snapped in the window and the time the viewer should show in it.
struct Shot {
  std::string picture;
  double t;
  std::string after;  // what was done before it
};

// The viewer on the fixture in a window; ended with "q", or killed if a
// failed check leaves it running.
struct WindowRun {
  XServer x;
  std::string dir = make_temp_dir();
  std::vector<std::string> options = {"-fixed_period", period_text, "-windowsz_x", std::to_string(width),
                                      "-windowsz_y", std::to_string(height), fixture};
  Qz3dChild viewer;
  int snapped = 0;
  bool ended = false;

  explicit WindowRun(bool bar) {
    if (bar) options.insert(options.begin(), "-timeline");
    write_file(dir + "/" + fixture, read_file(fixture_path(fixture)));
    // The frame limit only bounds a run whose "q" never arrives.
    std::vector<std::string> args = {"-v", "3", "-frames", "1000000"};
    args.insert(args.end(), options.begin(), options.end());
    if (!x.display.empty()) viewer = start_qz3d(args, dir, "", x.display);
  }
  ~WindowRun() {
    if (ended || viewer.pid <= 0) return;
    kill(viewer.pid, SIGKILL);
    waitpid(viewer.pid, nullptr, 0);
  }
  WindowRun(const WindowRun &) = delete;
  WindowRun &operator=(const WindowRun &) = delete;

  bool started() const { return viewer.pid > 0; }
  bool send(const std::string &commands) { return xdotool_on_viewer(x, commands, wait_s); }

  // A snapped picture's file once it is written whole; empty when none came.
  std::string snap() {
    if (!send("key p")) return "";
    std::string path = dir + "/" + movie_frame_name(++snapped);
    for (int i = 0; i < wait_s * 10; i++) {
      if (read_ppm(path).width != 0) return read_file(path);
      usleep(100000);
    }
    return "";
  }

  // The picture of a held clock once the window shows something other than
  // before: the first picture that two snaps in a row find (a running clock
  // never gives one, since every frame differs).
  std::string settled_picture_other_than(const std::string &before) {
    std::string last;
    for (int i = 0; i < wait_s * 5; i++) {
      usleep(200000);  // a few frames for the seek asked for
      std::string now = snap();
      if (now.empty()) return "";
      if (now != before && now == last) return now;
      last = now;
    }
    return "";
  }

  // The time of the paused clock: the -v 3 report of the frame rate, given
  // once a second, names it; a key press writes out what was printed.
  double paused_time() {
    for (int i = 0; i < wait_s * 4; i++) {
      usleep(250000);
      send("key n");  // no command of its own
      std::string out = read_file(viewer.output_path);
      size_t paused = out.rfind("Clock paused.\n");
      size_t report = paused == std::string::npos ? paused : out.find("  T=", out.find("FrameRate = ", paused));
      if (report != std::string::npos) return atof(out.c_str() + report + 4);
    }
    return -1;
  }

  RunResult quit() {
    send("key q");
    ended = true;
    return finish_qz3d(viewer, wait_s);
  }

  // Compares each shot with the frame at its time of a plain run: the same
  // viewer, untouched, in a window on the same server, every frame a movie
  // picture. (The headless context need not rasterise alike: where the beam
  // meets the box, a pixel can differ.)
  void expect_plain_frames(const std::vector<Shot> &shots) {
    size_t last = 0;
    for (const Shot &s : shots) last = std::max(last, frame_at(s.t));
    std::string plain_dir = make_temp_dir();
    write_file(plain_dir + "/" + fixture, read_file(fixture_path(fixture)));
    std::vector<std::string> args = {"-movie", "-frames", std::to_string(last + 1)};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = finish_qz3d(start_qz3d(args, plain_dir, "y\n", x.display), plain_run_s);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> plain;
    for (size_t k = 0; k <= last; k++) plain.push_back(read_file(plain_dir + "/" + movie_frame_name(int(k))));
    for (const Shot &s : shots) {
      size_t k = frame_at(s.t);
      auto same = std::find(plain.begin(), plain.end(), s.picture);
      std::string shown = s.picture.empty()    ? "no held picture"
                          : same == plain.end() ? "no plain frame up to " + std::to_string(last)
                                                : "plain frame " + std::to_string(same - plain.begin());
      EXPECT_TRUE(s.picture == plain[k]) << "after " << s.after << " the window shows " << shown << ", not frame "
                                         << k << " (Tnow " << time_of_frame(k) << ")";
    }
  }
};

std::string move_to(int x, int y) { return " mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y); }

// The times the bar asked for, in the order of its -v 3 lines.
std::vector<double> bar_requests(const std::string &out, const std::string &what) {
  std::vector<double> times;
  const std::string head = " Timeline bar " + what + " T=";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1))
    times.push_back(atof(out.c_str() + at + head.size()));
  return times;
}

bool x_tools_installed() { return installed("Xvfb") && installed("xdotool"); }

// Pauses the clock wherever it has got to and snaps it there.
Shot pause_and_snap(WindowRun &run) {
  if (!run.send("key space")) return {"", -1, "the window did not appear"};
  double t = run.paused_time();
  return {run.snap(), t, "the pause"};
}

TEST(TimeTravelInWindow, ClickOnTheBarShowsTheTimeUnderThePointer) {
  if (!x_tools_installed()) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh)";
  const int column = 10;
  WindowRun run(true);
  ASSERT_TRUE(run.started()) << "Xvfb did not start";
  std::vector<Shot> shots = {pause_and_snap(run)};  // so that the click alone moves the clock
  ASSERT_GE(shots[0].t, 0) << "no time reported for the paused clock";
  ASSERT_TRUE(run.send(move_to(column, bar_row) + " click 1"));
  shots.push_back({run.settled_picture_other_than(shots[0].picture), time_at_column(column), "the click"});
  RunResult r = run.quit();
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<double> pressed = bar_requests(r.output, "press at");
  ASSERT_EQ(pressed.size(), 1u) << r.output;
  EXPECT_NEAR(pressed[0], time_at_column(column), 1e-3);
  run.expect_plain_frames(shots);
}

TEST(TimeTravelInWindow, DragScrubsAndTheReleaseResumesTheClockThere) {
  if (!x_tools_installed()) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh)";
  const int press = 9, held = 13, release = 15;
  WindowRun run(true);
  ASSERT_TRUE(run.started()) << "Xvfb did not start";
  std::vector<Shot> shots;
  // The clock runs until the press; from then on it holds at the pointer's
  // time, also above the strip.
  ASSERT_TRUE(run.send(move_to(press, bar_row) + " mousedown 1")) << "the window did not appear";
  shots.push_back({run.settled_picture_other_than(""), time_at_column(press), "the press"});
  ASSERT_TRUE(run.send(move_to(held, bar_row - 40)));
  shots.push_back({run.settled_picture_other_than(shots.back().picture), time_at_column(held), "the drag"});
  ASSERT_TRUE(run.send(move_to(release, bar_row) + " mouseup 1 sleep 0.2"));
  shots.push_back(pause_and_snap(run));
  ASSERT_GE(shots.back().t, 0) << "no time reported for the paused clock";
  RunResult r = run.quit();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_GT(frame_at(shots.back().t), frame_at(time_at_column(release))) << "the clock ran on from the release";
  std::vector<double> released = bar_requests(r.output, "release at");
  ASSERT_EQ(released.size(), 1u) << r.output;
  EXPECT_NEAR(released[0], time_at_column(release), 1e-3);
  run.expect_plain_frames(shots);
}

// Keys typed while the clock is paused, and the time they go to from the time
// shown and the furthest time shown so far.
struct KeyStep {
  const char *keys;  // xdotool key names
  double (*target)(double shown, double furthest);
};

const KeyStep key_steps[] = {
    {"g 1 2 period 5 Return", [](double, double) { return 12.5; }},
    {"comma", [](double shown, double) { return shown - 1; }},
    {"less", [](double shown, double) { return shown - 10; }},
    {"a", [](double, double) { return 0.0; }},
    {"l", [](double, double furthest) { return furthest; }},
};

TEST(TimeTravelInWindow, KeysPauseStepAndGoToTypedTimes) {
  if (!x_tools_installed()) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh)";
  WindowRun run(false);
  ASSERT_TRUE(run.started()) << "Xvfb did not start";
  std::vector<Shot> shots = {pause_and_snap(run)};
  ASSERT_GE(shots[0].t, 0) << "no time reported for the paused clock";
  usleep(300000);
  EXPECT_TRUE(run.snap() == shots[0].picture) << "the pause holds the picture";
  double furthest = shots[0].t;
  for (const KeyStep &step : key_steps) {
    ASSERT_TRUE(run.send(std::string("key ") + step.keys));
    double t = time_of_frame(frame_at(std::max(0.0, step.target(shots.back().t, furthest))));
    shots.push_back({run.settled_picture_other_than(shots.back().picture), t, step.keys});
    furthest = std::max(furthest, t);
  }
  RunResult r = run.quit();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Go to time: 12.5\nGoing to time 12.5.\n"), std::string::npos) << r.output;
  run.expect_plain_frames(shots);
}

}  // namespace
