// The timeline bar's record of the script: latest times and the density of
// event starts, gathered as read passes queue events.
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "timeline/timeline.h"

TimelineMarks QZ_timeline_marks;

void timeline_marks_reset() { QZ_timeline_marks = TimelineMarks{}; }

namespace {

// Doubles the bins' width: each pair of neighbours becomes one bin.
void widen_bins(TimelineMarks &m) {
  for (int i = 0; i < QZ_MARK_BINS / 2; i++) m.bins[i] = m.bins[2 * i] + m.bins[2 * i + 1];
  std::fill(m.bins + QZ_MARK_BINS / 2, m.bins + QZ_MARK_BINS, 0ULL);
  m.bin_width *= 2;
}

}  // namespace

void note_timeline_mark(double start, double end) {
  if (QZ_resimulating || !std::isfinite(start)) return;
  TimelineMarks &m = QZ_timeline_marks;
  m.latest_start = std::max(m.latest_start, start);
  if (std::isfinite(end)) m.latest_end = std::max(m.latest_end, end);
  m.latest_end = std::max(m.latest_end, start);
  m.read_edge = start;
  while (start >= m.bin_width * QZ_MARK_BINS) widen_bins(m);
  m.bins[start > 0 ? int(start / m.bin_width) : 0]++;
}
