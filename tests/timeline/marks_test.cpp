// The timeline bar's marks: what a read pass records of the events it queues.
#include <cmath>
#include <limits>
#include <numeric>

#include "scene_frames.h"
#include "script/script_test_support.h"

namespace {

const TimelineMarks &marks = QZ_timeline_marks;

unsigned long long marked_events() {
  return std::accumulate(std::begin(marks.bins), std::end(marks.bins), 0ULL);
}

unsigned long long starts_in_bin_of(double t) { return marks.bins[int(t / marks.bin_width)]; }

// A script of camera moves (no instances needed); the last one read starts at 3.
const char *moves_script =
    "<camera_move 2 8 0 0 10/>\n"
    "<camera_move 2 4 0 0 20/>\n"
    "<camera_move 6 7 0 0 30/>\n"
    "<camera_move 3 5 0 0 40/>\n";

TEST(TimelineMarks, ReadPassRecordsLatestTimesEdgeAndStarts) {
  read_script(moves_script);
  EXPECT_DOUBLE_EQ(marks.latest_start, 6);
  EXPECT_DOUBLE_EQ(marks.latest_end, 8);
  EXPECT_DOUBLE_EQ(marks.read_edge, 3) << "the start of the event read last";
  EXPECT_EQ(marked_events(), 4u);
  EXPECT_EQ(starts_in_bin_of(2), 2u);
  EXPECT_EQ(starts_in_bin_of(6), 1u);
}

// Re-reading a stretch after a seek, and events a frame makes (a time
// display's refresh, a pick's marker lines), add nothing.
TEST(TimelineMarks, OnlyFirstReadingCounts) {
  read_script(moves_script);
  script_restart();  // the scene read again: its first file is the one read before
  read_script("<camera_move 9 12 0 0 10/>\n");
  EnqueueEvent(50, 60, nullptr, QZ_CamMoveEvent, 0, 0, 0, 0, 0, 0);  // outside a read pass
  EXPECT_EQ(marked_events(), 4u);
  EXPECT_DOUBLE_EQ(marks.latest_start, 6);
  EXPECT_DOUBLE_EQ(marks.latest_end, 8);
}

// Far starts widen the bins, merging neighbours: nothing is lost or moved to
// another time, and a start that is no number is left out.
TEST(TimelineMarks, BinsWidenToHoldFarStarts) {
  begin_queue_batch();
  for (double t : {0.0, 0.01, 1.0, 1.5, -4.0}) note_timeline_mark(t, t);
  double first_width = marks.bin_width;
  note_timeline_mark(100000, 100000);
  note_timeline_mark(std::numeric_limits<double>::quiet_NaN(), 0);
  note_timeline_mark(std::numeric_limits<double>::infinity(), 0);
  end_queue_batch();
  EXPECT_GT(marks.bin_width, first_width);
  EXPECT_LE(100000 / marks.bin_width, double(QZ_MARK_BINS));
  EXPECT_EQ(marked_events(), 6u);
  EXPECT_EQ(starts_in_bin_of(100000), 1u);
  EXPECT_EQ(marks.bins[0], 5u) << "0, 0.01, 1, 1.5 and the negative start share the first bin now";
  EXPECT_DOUBLE_EQ(marks.latest_start, 100000);
}

// The viewer's reset forgets them; the timeline's own reset (which a seek
// may use to rebuild the queue) does not.
TEST(TimelineMarks, KeptByTheTimelineResetForgottenByTheViewers) {
  read_script(moves_script);
  timeline_reset();
  EXPECT_EQ(marked_events(), 4u);
  reset_all_but_platform();
  EXPECT_EQ(marked_events(), 0u);
  EXPECT_DOUBLE_EQ(marks.latest_start, 0);
}

}  // namespace
