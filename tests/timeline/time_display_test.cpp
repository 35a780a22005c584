// Time displays as the timeline runs them: the first refresh queued at once,
// then one tick per interval, and the ticks that cannot be kept.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/scene.h"
#include "support/scene_frames.h"
#include "support/support.h"
#include "text/text_test_support.h"
#include "timeline/timeline.h"

namespace {

// The one queued tick of a display.
Event *tick_of(const ObjectInstance *i) {
  // The walk goes on after a match so that a second tick for the same display is reported. Returns
  // null when none is queued, so callers assert on the result before reading it.
  Event *found = nullptr;
  for (Event *e = EventList; e; e = e->next) {
    if (e->kind != QZ_TimeDisplayEvent || e->obj != i) continue;
    EXPECT_EQ(found, nullptr) << "two ticks queued for " << i->name;
    found = e;
  }
  return found;
}

}  // namespace

// The clock starts at 7 to tell the two times apart: the text begins at T=0, while the first tick
// is queued for the current time.
TEST(TimeDisplay, ShowsTZeroAndQueuesItsFirstRefreshAtOnce) {
  open_test_window();
  Tnow = 7;
  ObjectInstance *clock = QZ3D_Display_Time("clock", 0.1f, 0.2f, 0.3f, 1.5f, 2, 1, 2, 3, 0, 90, 0, 0.5f, 10, 4);
  EXPECT_NE(type_named("TimeDisplay0"), nullptr);
  EXPECT_TRUE(on_list(clock));
  EXPECT_EQ(clock->y, 2);
  EXPECT_EQ(clock->yrot, 90);
  ASSERT_NE(clock->tdisp, nullptr);
  EXPECT_EQ(clock->tdisp->tscale, 10);
  EXPECT_TRUE(shows(clock->dlist, "T=0", 1.5f));

  Event *tick = tick_of(clock);
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->start, 7);
  // The interval is not stored by itself: it travels as end minus start, here 7.5 - 7 = 0.5.
  EXPECT_EQ(tick->end, 7.5);
  EXPECT_EQ(tick->p1, 0.1f);
  EXPECT_EQ(tick->p2, 0.2f);
  EXPECT_EQ(tick->p3, 0.3f);
  EXPECT_EQ(tick->p4, 1.5f);
  EXPECT_EQ(tick->p5, 2);
  EXPECT_EQ(tick->p6, 4);
}

TEST(TimeDisplay, TicksEveryIntervalAtTheFirstFrameDue) {
  open_test_window();
  // A frame of 0.2 does not divide the interval of 0.5, so some ticks fall between frames.
  frame_period = 0.2f;
  Tnow = 10;
  ObjectInstance *clock = clock_display(0.5f, 0, 10);
  struct Step {
    double now;      // after the frame
    double next;     // the queued tick
    const char *text;
  };
  // The tick due at 10.5 is taken by the frame at 10.6 and shows 10.6 * 10 = 106. The next is due
  // at 11.0, not 11.1: ticks keep to their own grid and do not drift with the frames. At 10.4
  // nothing is due, so the text stays 102.
  const Step steps[] = {{10.2, 10.5, "102"}, {10.4, 10.5, "102"}, {10.6, 11.0, "106"},
                        {10.8, 11.0, "106"}, {11.0, 11.5, "110"}, {11.2, 11.5, "110"}};
  for (const Step &s : steps) {
    run_frame();
    ASSERT_NEAR(Tnow, s.now, 1e-6);
    Event *tick = tick_of(clock);
    ASSERT_NE(tick, nullptr);
    EXPECT_NEAR(tick->start, s.next, 1e-6) << s.now;
    EXPECT_NEAR(tick->end - tick->start, 0.5, 1e-6) << s.now;
    EXPECT_TRUE(shows(clock->dlist, s.text)) << s.now;
  }
}

TEST(TimeDisplay, ALateFrameSkipsToTheNextTickAfterTheClock) {
  open_test_window();
  ObjectInstance *clock = clock_display(0.5f, 0);
  // The clock is set by hand, past several ticks at once. The next one is the first multiple of
  // 0.5 after 2.2, which is 2.5.
  Tnow = 2.2;
  realize_due();
  EXPECT_EQ(tick_of(clock)->start, 2.5);
  EXPECT_TRUE(shows(clock->dlist, "2"));
}

// A tiny positive interval must not refresh the display once per missed tick.
TEST(TimeDisplay, ATinyIntervalRefreshesOncePerFrame) {
  open_test_window();
  ObjectInstance *clock = clock_display(1e-9f, 0);
  // Three seconds hold about 3,000,000,000 intervals of 1e-9, so the next start has to be computed
  // in one go and not reached tick by tick.
  Tnow = 3.0;
  realize_due();
  Event *tick = tick_of(clock);
  ASSERT_NE(tick, nullptr);
  EXPECT_GT(tick->start, Tnow);
  EXPECT_LT(tick->start, Tnow + 1e-6);
  EXPECT_TRUE(shows(clock->dlist, "3"));
}

TEST(TimeDisplay, AnIntervalOfZeroOrLessRefreshesOncePerFrame) {
  open_test_window();
  frame_period = 0.25f;
  // NAN is listed because every ordered comparison with it is false, so a check such as dt <= 0
  // would let it through.
  for (float dt : {0.0f, -1.0f, NAN}) {
    timeline_reset();
    Tnow = 5;
    std::string name = "c" + std::to_string(text_id);
    ObjectInstance *clock = nullptr;
    std::string out = output_of([&] {
      clock = QZ3D_Display_Time(name.c_str(), 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, dt, 1, 2);
    });
    EXPECT_NE(out.find("Warning: time_display '" + name + "' interval"), std::string::npos) << out;
    for (int frame = 1; frame <= 3; frame++) {
      run_frame();
      Event *tick = tick_of(clock);
      ASSERT_NE(tick, nullptr);
      // A start at or before Tnow would be realized again by the same frame, without end.
      EXPECT_GT(tick->start, Tnow) << "due again in the same frame";
      EXPECT_LT(tick->start, Tnow + 1e-6);
      // The division is between integers and gives 0 for frames 1 to 3. The clock reads 5.25, 5.5
      // and 5.75, and the text stays T=5 because the fraction is cut off, not rounded.
      EXPECT_TRUE(shows(clock->dlist, "T=" + std::to_string(5 + frame / 4))) << dt;
    }
  }
}

TEST(TimeDisplay, AQueuedTickWithANegativePeriodCannotStallTheFrame) {
  open_test_window();
  ObjectInstance *clock = clock_display(1, 0);
  realize_due();
  // Takes out the follow-up tick, so the one enqueued by hand below is the only one.
  UnlinkEvent(tick_of(clock));
  Tnow = 6;
  // Its period is 4 - 5 = -1; adding that again and again would lead away from the clock at 6 and
  // never pass it.
  EnqueueEvent(5, 4, clock, QZ_TimeDisplayEvent, 1, 1, 1, 1, 1, 0);
  realize_due();
  Event *tick = tick_of(clock);
  ASSERT_NE(tick, nullptr);
  EXPECT_GT(tick->start, 6);
  EXPECT_TRUE(shows(clock->dlist, "6"));
}

TEST(TimeDisplay, ATickWhoseNextTimeIsNegativeEndsTheProgram) {
  open_test_window();
  ObjectInstance *clock = clock_display(1, 0);
  realize_due();
  UnlinkEvent(tick_of(clock));
  EnqueueEvent(-2, -1, clock, QZ_TimeDisplayEvent, 1, 1, 1, 1, 1, 0);
  // The statement runs in a child process, so the exit does not end the test program.
  EXPECT_EXIT(realize_due(), testing::ExitedWithCode(1), "");
}

TEST(TimeDisplay, ATickOnAnInstanceThatIsNoDisplayEmptiesItsListAndStops) {
  open_test_window();
  ObjectInstance *caption = QZ3D_Put_Text("caption", 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, "Hello");
  EnqueueEvent(0, 1, caption, QZ_TimeDisplayEvent, 1, 1, 1, 1, 1, 0);
  realize_due();
  // No follow-up is queued, since the caption is plain text and has no time display to refresh.
  EXPECT_EQ(EventList, nullptr);
  EXPECT_TRUE(line_points(static_cast<GLuint>(caption->dlist)).empty());
  // Text lists may wait to be compiled later; doing that step now shows that none is still pending
  // for the emptied list.
  compile_due_text_lists();
  EXPECT_FALSE(text_list_waiting(caption->dlist)) << "the emptied list is the one shown";
}
