// The time-travel keys and the timeline bar's mouse: each leaves its request
// in QZ_seek_request and QZ_clock_paused, and the camera keeps still.
#include <string>

#include "input/streams.h"
#include "support/support.h"
#include "timeline/timeline.h"
#include "view_test_util.h"

namespace {

struct SeekKeyCase {
  const char *what;
  double now, live_edge;
  const char *keys;
  double want;
};

const SeekKeyCase seek_key_cases[] = {
    {"comma steps back 1 s", 20, 0, ",", 19},
    {"period steps forward 1 s", 20, 0, ".", 21},
    {"less-than steps back 10 s", 20, 0, "<", 10},
    {"greater-than steps forward 10 s", 20, 0, ">", 30},
    {"steps within one frame add up", 20, 0, "..>", 32},
    {"no step goes before the start", 0.5, 0, ",", 0},
    {"a goes to the start", 20, 0, "a", 0},
    {"l goes to the live edge", 20, 55, "l", 55},
    {"l at the live edge stays there", 20, 0, "l", 20},
    {"typed time", 20, 0, "g12.5\r", 12.5},
    {"typed time, second point and backspace", 20, 0, "g3..\b7\r", 37},
    {"typed digits do not choose a mode", 20, 0, "g4\r", 4},
};

TEST(TimeTravelKeys, EachKeyAsksForItsTime) {
  for (const SeekKeyCase &c : seek_key_cases) {
    reset_view_state();
    CameraPosition = {0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR};
    Tnow = c.now;
    QZ_live_edge = c.live_edge;
    press(c.keys);
    EXPECT_DOUBLE_EQ(QZ_seek_request, c.want) << c.what;
    EXPECT_EQ(MoveMode, 0) << c.what;
    expect_camera({0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR}, CameraPosition);
  }
}

TEST(TimeTravelKeys, SpacePausesAndResumesBAndTimelineToggleTheBar) {
  EXPECT_EQ(press(" "), "Clock paused.\n");
  EXPECT_EQ(QZ_clock_paused, 1);
  EXPECT_EQ(press(" "), "Clock running.\n");
  EXPECT_EQ(QZ_clock_paused, 0);
  EXPECT_EQ(freeze_mode, 0) << "pause is not the freeze";
  EXPECT_EQ(press("b"), "");
  EXPECT_EQ(QZ_timeline_bar_shown, 1);
  press("b");
  EXPECT_EQ(QZ_timeline_bar_shown, 0);
}

// Every step is echoed; Escape and an empty Enter ask for nothing, and the
// keys typed meanwhile (q among them) do nothing else.
TEST(TimeTravelKeys, TypedTimeIsEchoedAndCancelled) {
  EXPECT_EQ(press("g1q2\b"), "Go to time: \nGo to time: 1\nGo to time: 12\nGo to time: 1\n");
  EXPECT_STREQ(QZ_time_entry, "1");
  EXPECT_EQ(press("\x1b"), "Go to time cancelled.\n");
  EXPECT_EQ(QZ_time_entry_open, 0);
  EXPECT_EQ(press("g\r"), "Go to time: \nGo to time cancelled.\n");
  EXPECT_EQ(press("g.\r"), "Go to time: \nGo to time: .\nGo to time cancelled.\n");
  EXPECT_LT(QZ_seek_request, 0);
  EXPECT_EQ(press("g7\r"), "Go to time: \nGo to time: 7\nGoing to time 7.\n");
  EXPECT_DOUBLE_EQ(QZ_seek_request, 7);
  std::string many = press("g12345678901234567890\r");
  EXPECT_NE(many.find("Going to time 1.23457e+14.\n"), std::string::npos) << "fifteen digits kept" << many;
}

// The table's help stays as it is, the new keys follow it.
TEST(TimeTravelKeys, HelpListsTheNewKeysAfterTheTablesHelp) {
  std::string menu = output_of(showmenu);
  std::string help = press("h");
  ASSERT_EQ(help.substr(0, menu.size()), menu);
  std::string extra = help.substr(menu.size());
  EXPECT_EQ(extra.substr(0, 14), "\nTime travel:\n");
  for (const char *key : {" space ", " ,  ", " .  ", " <  ", " >  ", " a. ", " l. ", " g. ", " b. "})
    EXPECT_NE(extra.find(std::string("\n") + key), std::string::npos) << key;
  EXPECT_EQ(press("f"), menu) << "f prints the table's help alone";
}

// A 400 by 200 window whose bar spans 0 to 100 s: column 6 is 0 s, column
// 393 is 100 s.
class BarMouse : public testing::Test {
 protected:
  void SetUp() override {
    WindowSizeX = 400;
    WindowSizeY = 200;
    MoveMode = 4;
    CameraPosition = {0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR};
    begin_queue_batch();
    note_timeline_mark(100, 100);
    end_queue_batch();
    QZ_timeline_bar_shown = 1;
  }
  void expect_camera_still() { expect_camera({0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR}, CameraPosition); }
};

TEST_F(BarMouse, ClickJumpsToTheTimeUnderThePointer) {
  vpt_handle_mouse_click(0, 6 + 96, 190);
  EXPECT_NEAR(QZ_seek_request, 100.0 * 96 / 387, 1e-9);
  EXPECT_EQ(QZ_clock_paused, 1) << "held while the button is down";
  vpt_handle_mouse_release(6 + 96, 190);
  EXPECT_NEAR(QZ_seek_request, 100.0 * 96 / 387, 1e-9);
  EXPECT_EQ(QZ_clock_paused, 0);
  EXPECT_EQ(QZ_bar_dragging, 0);
  expect_camera_still();
}

struct PointerCase {
  int x;
  double want;
};

TEST_F(BarMouse, TimeUnderThePointerIsClampedToTheBar) {
  for (PointerCase c : {PointerCase{0, 0}, {6, 0}, {393, 100}, {399, 100}, {6 + 387 / 2, 100.0 * 193 / 387}}) {
    EXPECT_NEAR(QZ_bar_time_at(c.x, 400), c.want, 1e-9) << c.x;
    EXPECT_EQ(QZ_bar_time_at(QZ_bar_x_of_time(c.want, 400), 400), c.want) << c.x;
  }
}

// Every drag step replaces the request; the release point is the last word,
// and the clock goes back to what it was (here: paused).
TEST_F(BarMouse, DragFollowsThePointerAndReleasesWhereItEnds) {
  QZ_clock_paused = 1;
  vpt_handle_mouse_click(0, 200, 195);
  double first = QZ_seek_request;
  handle_mouse_input(-100, 7);
  EXPECT_LT(QZ_seek_request, first);
  EXPECT_NEAR(QZ_seek_request, QZ_bar_time_at(100, 400), 1e-9);
  handle_mouse_input(150, -30);  // off the bar upwards still scrubs
  EXPECT_NEAR(QZ_seek_request, QZ_bar_time_at(250, 400), 1e-9);
  EXPECT_EQ(press(" "), "Clock running.\n") << "the pause key during a scrub sets the state after it";
  EXPECT_EQ(QZ_clock_paused, 1);
  vpt_handle_mouse_release(300, 150);
  EXPECT_NEAR(QZ_seek_request, QZ_bar_time_at(300, 400), 1e-9);
  EXPECT_EQ(QZ_clock_paused, 0);
  expect_camera_still();
}

// Above the bar, or with the bar hidden, the mouse is the camera's again.
TEST_F(BarMouse, OutsideTheShownBarTheCameraMoves) {
  for (int shown : {1, 0}) {
    CameraPosition = {0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR};
    QZ_timeline_bar_shown = shown;
    int y = shown ? 200 - QZ_BAR_HEIGHT - 1 : 195;
    vpt_handle_mouse_click(0, 200, y);
    handle_mouse_input(90, 0);
    vpt_handle_mouse_release(290, y);
    EXPECT_LT(QZ_seek_request, 0) << shown;
    EXPECT_NEAR(CameraPosition.cx, 47.94, 0.01) << shown;
  }
}

}  // namespace
