// Time travel from the keyboard and the timeline bar: pause, steps, jumps, a
// typed go-to-time, and clicks and drags on the bar. Each only asks, through
// QZ_seek_request and QZ_clock_paused; the frame driver seeks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/settings.h"
#include "input/streams.h"
#include "timeline/timeline.h"
#include "view/view.h"

int QZ_timeline_bar_shown = 0;
int QZ_time_entry_open = 0;
char QZ_time_entry[16] = "";
double QZ_live_edge = 0;
int QZ_bar_dragging = 0;

namespace {

int read_whole_seen = 0;     // latched: a seek that reopens the scripts keeps the span
int paused_before_drag = 0;  // the clock's state to go back to at the release
int drag_x = 0;              // the pointer's column while scrubbing

}  // namespace

void time_travel_reset() {
  QZ_timeline_bar_shown = 0;
  QZ_time_entry_open = 0;
  QZ_time_entry[0] = 0;
  QZ_live_edge = 0;
  QZ_bar_dragging = 0;
  read_whole_seen = 0;
  paused_before_drag = 0;
  drag_x = 0;
}

// ---- The bar's time axis ----

bool QZ_bar_script_read_whole() { return read_whole_seen || filelist == nullptr; }

double QZ_bar_span() {
  const TimelineMarks &m = QZ_timeline_marks;
  double end = QZ_bar_script_read_whole() ? std::max(m.latest_start, m.latest_end) : m.latest_start;
  return std::max({end, Tnow, QZ_live_edge, 1.0});  // 1 s at least: an empty script still has an axis
}

namespace {

int axis_pixels(int w) { return std::max(1, w - 1 - 2 * QZ_BAR_MARGIN); }

}  // namespace

int QZ_bar_x_of_time(double t, int w) {
  double share = std::clamp(t / QZ_bar_span(), 0.0, 1.0);
  return QZ_BAR_MARGIN + int(std::lround(share * axis_pixels(w)));
}

double QZ_bar_time_at(int x, int w) {
  double share = std::clamp(double(x - QZ_BAR_MARGIN) / axis_pixels(w), 0.0, 1.0);
  return share * QZ_bar_span();
}

void QZ_bar_note_frame() {
  if (!QZ_resimulating) QZ_live_edge = std::max(QZ_live_edge, Tnow);
  if (filelist == nullptr) read_whole_seen = 1;
}

// ---- Keys ----

namespace {

// Steps count from a seek already asked for in this frame, so that quick
// presses add up.
double seek_base() { return QZ_seek_request >= 0 ? QZ_seek_request : Tnow; }

void seek_by(double seconds) { QZ_seek_request = std::max(0.0, seek_base() + seconds); }

// While a scrub holds the clock, the key decides what the release goes back to.
void pause_play(unsigned) {
  int &state = QZ_bar_dragging ? paused_before_drag : QZ_clock_paused;
  state = !state;
  puts(state ? "Clock paused." : "Clock running.");
}

void back_1(unsigned) { seek_by(-1); }
void forward_1(unsigned) { seek_by(1); }
void back_10(unsigned) { seek_by(-10); }
void forward_10(unsigned) { seek_by(10); }
void go_to_start(unsigned) { QZ_seek_request = 0; }
void go_to_live_edge(unsigned) { QZ_seek_request = std::max(QZ_live_edge, Tnow); }
void toggle_bar(unsigned) { QZ_timeline_bar_shown = !QZ_timeline_bar_shown; }

void echo_entry() { printf("Go to time: %s\n", QZ_time_entry); }

void open_entry(unsigned) {
  QZ_time_entry_open = 1;
  QZ_time_entry[0] = 0;
  echo_entry();
}

struct TimeTravelKey {
  unsigned code;
  void (*run)(unsigned code);
  const char *help;
};

const TimeTravelKey time_travel_keys[] = {
    {' ', pause_play, " space  Pause/play the clock (f still freezes motions)."},
    {',', back_1, " ,  Step back 1 second."},
    {'.', forward_1, " .  Step forward 1 second."},
    {'<', back_10, " <  Step back 10 seconds."},
    {'>', forward_10, " >  Step forward 10 seconds."},
    {'a', go_to_start, " a. Go to the start."},
    {'l', go_to_live_edge, " l. Go to the live edge (the furthest time shown)."},
    {'g', open_entry, " g. Go to time: type seconds, then Enter (Escape cancels)."},
    {'b', toggle_bar, " b. Show/hide the timeline bar; click or drag on it to seek."},
};

constexpr size_t entry_room = sizeof QZ_time_entry - 1;

void close_entry() {
  QZ_time_entry_open = 0;
  QZ_time_entry[0] = 0;
}

void cancel_entry() {
  close_entry();
  puts("Go to time cancelled.");
}

// Nothing typed, or only a point, asks for nothing.
void enter_time() {
  char *end = nullptr;
  double t = strtod(QZ_time_entry, &end);
  if (end == QZ_time_entry || *end != 0) {
    cancel_entry();
    return;
  }
  QZ_seek_request = t;
  printf("Going to time %g.\n", t);
  close_entry();
}

// A digit, or the one decimal point, while there is room.
bool entry_accepts(unsigned code) {
  size_t n = strlen(QZ_time_entry);
  if (n >= entry_room) return false;
  if (code >= '0' && code <= '9') return true;
  return code == '.' && !strchr(QZ_time_entry, '.');
}

}  // namespace

bool QZ_time_travel_key(unsigned code) {
  for (const TimeTravelKey &key : time_travel_keys) {
    if (key.code == code) {
      key.run(code);
      return true;
    }
  }
  return false;
}

void QZ_time_entry_key(unsigned code) {
  size_t n = strlen(QZ_time_entry);
  if (code == 27) {
    cancel_entry();
  } else if (code == 13) {
    enter_time();
  } else if (code == 8 && n > 0) {
    QZ_time_entry[n - 1] = 0;
    echo_entry();
  } else if (entry_accepts(code)) {
    QZ_time_entry[n] = char(code);
    QZ_time_entry[n + 1] = 0;
    echo_entry();
  }
}

void QZ_time_travel_help() {
  puts("\nTime travel:");
  for (const TimeTravelKey &key : time_travel_keys) puts(key.help);
}

// ---- Mouse ----

namespace {

// At most one seek per frame: each step replaces the time asked for.
void ask_for_time_under(int x, const char *what) {
  QZ_seek_request = QZ_bar_time_at(x, WindowSizeX);
  if (QZverbose > 2) printf(" Timeline bar %s T=%g\n", what, QZ_seek_request);
}

}  // namespace

bool QZ_bar_press(int x, int y) {
  if (!QZ_timeline_bar_shown || y < WindowSizeY - QZ_BAR_HEIGHT) return false;
  QZ_bar_dragging = 1;
  drag_x = x;
  paused_before_drag = QZ_clock_paused;
  QZ_clock_paused = 1;  // the clock holds while the button is down
  ask_for_time_under(x, "press at");
  return true;
}

void QZ_bar_drag(int dx) {
  drag_x += dx;
  ask_for_time_under(drag_x, "drag to");
}

void vpt_handle_mouse_release(int x, int) {
  if (!QZ_bar_dragging) return;
  ask_for_time_under(x, "release at");
  QZ_clock_paused = paused_before_drag;
  QZ_bar_dragging = 0;
}
