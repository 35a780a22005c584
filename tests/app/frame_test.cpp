// The frame driver with a replaced wall clock: frame period, freezing,
// realization of due events and read-ahead.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "app/app.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "timeline/timeline.h"
#include "steady_clock.h"
#include "support.h"
#include "view/view.h"

namespace {

TEST(Frame, PeriodStaysAtItsStartValueDuringTheFirstSecond) {
  open_test_window();
  start_steady_clock(50);
  run_frames(40);
  EXPECT_FLOAT_EQ(frame_period, 0.03f);
  EXPECT_NEAR(Tnow, 40 * 0.03, 1e-5);
}

TEST(Frame, PeriodSettlesAtTheMeasuredFrameRate) {
  open_test_window();
  start_steady_clock(50);
  run_frames(50 * 12);
  EXPECT_NEAR(frame_period, 0.02, 0.0002);
  EXPECT_NEAR(frame_rate, 50, 0.6);
  double before = Tnow;
  run_frames(50);
  EXPECT_NEAR(Tnow - before, 1.0, 0.02);  // one simulation second per wall second
}

// The first second runs at the start period whatever the frame rate; from the
// second wall second on, simulation time follows the wall clock within 10%.
TEST(Frame, ClockFollowsTheWallFromTheSecondSecond) {
  for (int fps : {450, 1000, 60, 20}) {
    reset_viewer();
    open_test_window(64, 40);  // thousands of frames: the clock does not depend on their size
    start_steady_clock(fps);
    run_frames(fps);
    EXPECT_NEAR(Tnow, fps * 0.03, 1e-3) << fps << " frames a second";
    for (int second = 2; second <= 5; second++) {
      double before = Tnow;
      run_frames(fps);
      EXPECT_NEAR(Tnow - before, 1.0, 0.1) << fps << " frames a second, wall second " << second;
    }
  }
}

// Fake steady time for frame pacing: each read of the ticks costs the frame's
// own work, each sleep its length.
double fake_ms = 0;
double frame_cost_ms = 0;
int pacing_sleeps = 0;
double fake_ticks() { return fake_ms += frame_cost_ms; }
void fake_pacing_sleep(int ms) {
  pacing_sleeps++;
  fake_ms += ms;
}

// A capped window run draws at most the cap a second, sleeping out what is
// left of each frame's share; frames slower than the cap are never held, and
// without a cap nothing sleeps.
TEST(FramePacing, CapHoldsDrawnFramesToItsRate) {
  struct Case {
    int cap;
    double cost_ms;
    int frames;  // drawn in one fake second
    bool sleeps;
  } cases[] = {{50, 2, 50, true}, {60, 1, 60, true}, {144, 0.5, 144, true}, {50, 30, 34, false}};
  for (const Case &c : cases) {
    reset_viewer();
    open_test_window();
    start_steady_clock(50);
    fake_ms = 0;
    frame_cost_ms = c.cost_ms;
    pacing_sleeps = 0;
    platform_ticks = fake_ticks;
    platform_sleeper = fake_pacing_sleep;
    QZ_frame_cap = c.cap;
    int frames = 0;
    for (; fake_ms < 1000 && frames < 5000; frames++) DisplayFunct();
    EXPECT_NEAR(frames, c.frames, 1) << "cap " << c.cap << ", frames of " << c.cost_ms << " ms";
    EXPECT_EQ(pacing_sleeps > 0, c.sleeps) << "cap " << c.cap << ", frames of " << c.cost_ms << " ms";
  }
}

TEST(FramePacing, UncappedFramesNeverSleep) {
  open_test_window();
  start_steady_clock(50);
  pacing_sleeps = 0;
  platform_sleeper = fake_pacing_sleep;
  QZ_frame_cap = 0;
  run_frames(100);
  EXPECT_EQ(pacing_sleeps, 0);
  EXPECT_EQ(QZ_frames_drawn, 100);
}

TEST(Frame, TimeRateScalesTheEstimate) {
  open_test_window();
  start_steady_clock(50);
  time_rate = 2;
  run_frames(50 * 12);
  EXPECT_NEAR(frame_period, 0.04, 0.0004);
}

TEST(Frame, FixedPeriodIsNeverReestimated) {
  open_test_window();
  start_steady_clock(10);
  QZ_fixed_period = 0.1f;
  frame_period = 0.1f;
  run_frames(35);
  EXPECT_FLOAT_EQ(frame_period, 0.1f);
  EXPECT_NEAR(Tnow, 3.5, 1e-4);
}

TEST(Frame, FreezeStopsTheClock) {
  open_test_window();
  start_steady_clock(50);
  run_frames(3);
  double t = Tnow;
  freeze_mode = 1;
  run_frames(100);
  EXPECT_EQ(Tnow, t);
  EXPECT_EQ(displayvars.frame_count, 103);
}

// Due events are realized in queue order, and one enqueued during realization
// with a start not later than Tnow is realized in the same frame.
TEST(Frame, DueEventsAreRealizedInQueueOrder) {
  open_test_window();
  start_steady_clock(50);
  QZ3D_Define_Object_Begin("t");
  QZ3D_Define_Object_End();
  const char *names[] = {"c", "a", "b", "late"};
  const float starts[] = {0.03f, 0.01f, 0.03f, 0.031f};  // event times are single precision
  for (int i = 0; i < 4; i++) {
    EnqueueEvent(starts[i], starts[i], make_object(names[i], "t"), QZ_InstantiateEvent, 0, 0, 0, 0, 0, 0);
  }
  run_frames(1);  // Tnow becomes 0.03
  std::string order;
  for (ObjectInstance *o = ObjectList; o; o = o->next) order = std::string(o->name) + order;
  EXPECT_EQ(order, "acb");  // ObjectList is newest first
  ASSERT_NE(EventList, nullptr);
  EXPECT_EQ(EventList->start, double(0.031f));
}

// A stream 9 or more seconds ahead is left alone; one nearer is read, and once
// it ends it leaves the list.
TEST(Frame, ReadAheadReadsOnlyStreamsLessThanNineSecondsAhead) {
  open_test_window();
  start_steady_clock(50);
  QZ_fixed_period = frame_period = 0.5f;  // binary fractions: the far stream is exactly 9 ahead
  std::string dir = make_temp_dir();
  write_file(dir + "/near.dat", "<nop>\n");
  InputStream *far = test_stream(new_file_stream((dir + "/does-not-exist.dat").c_str()));
  far->readtime = 9.5f;
  InputStream *near = new_file_stream((dir + "/near.dat").c_str());
  near->readtime = 0;
  near->next = far;
  filelist = near;
  testing::internal::CaptureStdout();
  run_frames(1);  // Tnow becomes 0.5; reading the far stream would end the program
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Reading file '" + dir + "/near.dat'\n Removing file from list\n"), std::string::npos)
      << out;
  EXPECT_EQ(filelist, far);
  EXPECT_EQ(far->next, nullptr);
}

// A file that includes another and ends in the same pass leaves the list
// without taking the included stream, which went in at the front, with it.
TEST(Frame, IncludedStreamOutlivesTheFileThatEndsWithTheInclude) {
  std::string dir = make_temp_dir();
  write_file(dir + "/main.dat", "<camera_move 12 13 0 0 0/>\n<include>inc.dat</include>\n");
  write_file(dir + "/inc.dat", "<camera_move 12 13 0 0 0/>\n<yyy>\n<nop/>\n");
  RunResult r = run_qz3d({"-offscreen", "-frames", "10", "-fixed_period", "0.1", "-flt", "5", "main.dat"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Reading file 'inc.dat'\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Error2: Reading line 'yyy'\n"), std::string::npos) << r.output;
}

// Ended streams are freed, not just unlinked: a session that includes
// thousands of files must not keep every record (27 KB each).
TEST(Frame, StreamsThatEndInAFrameAreFreed) {
  open_test_window();
  start_steady_clock(50);
  std::string path = make_temp_dir() + "/short.dat";
  write_file(path, "<nop>\n");
  auto read_and_drop = [&](int n) {
    for (int i = 0; i < n; i++) {
      filelist = new_file_stream(path.c_str());
      DisplayFunct();
    }
  };
  size_t before = 0, after = 0;
  output_of([&] {
    read_and_drop(200);  // the driver's buffers grow over the first hundred frames or so
    before = mallinfo2().uordblks;
    read_and_drop(1000);
    after = mallinfo2().uordblks;
  });
  EXPECT_EQ(filelist, nullptr);
  EXPECT_LT(after, before + 4000000) << "1000 kept records would hold about 27 MB";
}

TEST(Frame, FrameLimitEndsTheProgram) {
  std::string dir = make_temp_dir();
  write_file(dir + "/scene.dat", "<nop>\n");
  RunResult r = run_qz3d({"-offscreen", "-frames", "5", "-v", "3", "-fixed_period", "0.1", "scene.dat"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("\nQZ3d - V1.98\n----------------------------------\n\n"), std::string::npos);
  EXPECT_NE(r.output.find("Reading file 'scene.dat'\n"), std::string::npos);
  EXPECT_NE(r.output.find("\nModes:  (Change by pressing number/letter key.)\n"), std::string::npos);
  EXPECT_NE(r.output.find(" q. Quit.\n"), std::string::npos);
}

}  // namespace
