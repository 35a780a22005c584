// The frame driver: motions and trails, the automatic camera flights (view/), drawing,
// capture, the frame-counting simulation clock, realization of due events and
// read-ahead.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "capture/capture.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"
#include "script/script.h"
#include "timeline/timeline.h"
#include "view/view.h"

int QZ_motions_at_tnow = 0;

namespace {

// The simulation work of a frame, counted rather than timed so that the
// spacing of checkpoints does not move with the machine's load: a seek back
// simulates the same frames again, at about the same cost per item.
struct FrameWork {
  long motions = 0, events = 0, tags = 0, lists = 0;
};
FrameWork frame_work;

// Nominal microseconds per frame and per item, as a seek back simulating the
// frames of the generated scripts spends them (measured once, on their mix
// of moves, orbits, beams and captions, and on layouts of one kind each): a
// frame's own steps, a motion stepped, an event realized, a tag read, and a
// display list compiled (a caption's definition, say), which outweighs
// hundreds of the others.
constexpr double kFrameUs = 1, kMotionUs = 0.025, kEventUs = 0.1, kTagUs = 0.1, kListUs = 60;

double work_ms(const FrameWork &w) {
  return (kFrameUs + kMotionUs * double(w.motions) + kEventUs * double(w.events) + kTagUs * double(w.tags) +
          kListUs * double(w.lists)) /
         1000;
}

}  // namespace

void frame_reset() {
  QZ_motions_at_tnow = 0;
  frame_work = FrameWork{};
}

namespace {

// The period that the frames of the epoch just ended measured. The first
// epoch's measurement replaces the start value outright: blended with it, the
// guess's error would only halve each second, and at hundreds of frames a
// second the clock would race for several seconds.
float estimated_period(const DisplayVars &d) {
  float measured = time_rate * float(d.fperiod) / float(d.frame_epic);
  bool first_epoch = d.frame_epic == d.frame_count;
  return first_epoch ? measured : 0.5f * frame_period + 0.5f * measured;
}

// Re-estimates frame_period once per wall-clock second from the frames drawn in it.
void update_frame_statistics() {
  DisplayVars &d = displayvars;
  d.frame_count++;
  d.frame_epic++;
  d.now = int(platform_time());
  d.fperiod = d.now - d.start;
  if (d.fperiod <= 0) return;
  if (QZverbose > 2) printf("fperiod=%d  frame_epic=%d\n", d.fperiod, d.frame_epic);
  if (QZ_fixed_period <= 0) {
    frame_period = estimated_period(d);
    frame_rate = 1.0f / (frame_period + 1e-6f);
  }
  d.start = d.now;
  d.frame_epic = 0;
  if (QZverbose > 2)
    printf("FrameRate = %g (frames/sec)   FPeriod=%g  Frame %d  Period=%g  T=%g\n", double(frame_rate),
           double(frame_period), d.frame_count, double(d.fperiod), Tnow);
}

void realize_due_events() {
  for (; EventList && Tnow >= EventList->start; frame_work.events++) RealizeMotion();
  run_due_controls();
}

// A socket stream whose client has gone; near the clock it is not waited on again.
bool socket_has_ended(const InputStream *s) { return s->kind == QZ_SOCKET && s->active == 0; }

// The link that points at s, searched from link on: an include during s's
// read puts its new stream at the front of the list, between link and s.
InputStream **link_to(InputStream **link, const InputStream *s) {
  while (*link != s) link = &(*link)->next;
  return link;
}

void drop_stream(InputStream **link) {
  InputStream *s = *link;
  int quiet = QZ_resimulating;
  set_resimulating(read_before(s));  // its end was reached before
  printf(" Removing file from list\n");
  set_resimulating(quiet);
  *link = s->next;
  discard_stream(s);
}

// Reads every stream that is less than 9 simulation seconds ahead; ended ones leave the list.
void read_ahead() {
  InputStream **link = &filelist;
  while (*link) {
    InputStream *s = *link;
    if (s->readtime - Tnow < 9.0) {
      long tags_before = s->tags_done;
      bool ended = socket_has_ended(s) || ReadObjectGeometries(s) == 0 || s->active == 0;
      frame_work.tags += s->tags_done - tags_before;
      if (ended) {
        drop_stream(link_to(link, s));
        continue;
      }
    } else if (socket_has_ended(s)) {
      ReadObjectGeometries(s);
    }
    link = &s->next;
  }
}

// A clock at now, stepping by period, has reached t.
bool reaches(double now, float period, double t) { return now >= t - 0.01 * double(period); }

// Before -from's time the frame is simulated but not drawn.
bool frame_is_drawn() { return clock_reached(QZ_from_time); }

// Holds a drawn frame until its share of a second under the cap has passed.
// The due times advance by whole shares, so rounded sleeps even out; a frame
// that ends late starts the count anew instead of letting the next ones hurry.
void pace_frame() {
  if (QZ_frame_cap <= 0) return;
  double share = 1000.0 / QZ_frame_cap;
  double now = platform_ticks_ms();
  if (now >= QZ_frame_due_ms) {
    QZ_frame_due_ms = now + share;
    return;
  }
  platform_sleep(int(QZ_frame_due_ms - now));
  QZ_frame_due_ms += share;
}

void draw_and_capture() {
  QZ_DrawFrame();
  if (QZverbose > 1 && snifferrors(3)) printf("OGL Error: Drawing objects.\n");
  generateVideoFrame();
  if (makemovie) generateMovie();
  QZ_frames_drawn++;
  pace_frame();
}

void skip_drawing() {
  free_beamlist();  // collected for this frame, which is not drawn
  QZsetBackground();  // as its scene pass would have left it
}

void end_when_frame_limit_reached() {
  if (QZ_frame_limit > 0 && QZ_frames_drawn >= QZ_frame_limit) {
    fflush(stdout);
    platform_exit(0);
  }
}

// Motions already stepped to this Tnow by a frame that held the clock are
// stepped by a zero share: every value stays where it is, orbits are worked
// out again for the same time, and the frame's beams are collected as the
// first step collected them.
long step_motions_in_place() {
  float period = frame_period;
  frame_period = 0;
  set_resimulating(1);  // the first step said it all
  long gone_through = MoveObjects();
  set_resimulating(0);
  frame_period = period;
  return gone_through;
}

// The frame's motions and camera flights, in silence where this stretch of
// the clock was played before; the motions stepped are counted as work a
// seek back does again (a frozen frame steps none).
void step_motions(bool frozen) {
  frame_work = FrameWork{};
  if (frozen) {
    DrawlinesDuringfreeze();
  } else if (QZ_motions_at_tnow) {
    frame_work.motions = step_motions_in_place();
  } else {
    quiet_where_played(SEEK_MOTIONS);
    frame_work.motions = MoveObjects();
  }
  sample_trails();  // where the frame draws the instances
  QZ_Run_Camera_Flights();
  set_resimulating(0);
}

void advance_clock() {
  Tnow += frame_period;
  QZ_motions_at_tnow = 0;
  log_frame_period();
}

// Realization and read-ahead, after the clock and the frame's motions.
void realize_and_read() {
  int lists_before = N_Types;
  quiet_where_played(SEEK_REALIZATION);
  realize_due_events();
  read_ahead();
  set_resimulating(0);
  frame_work.lists = N_Types - lists_before;
  if (QZ_checkpoints) checkpoint_frame_end(work_ms(frame_work));
}

}  // namespace

void DisplayFunct() {
  note_hand_changes();
  bool sought = act_on_seek_request();
  if (sought) control_seek_acted();
  bool frozen = freeze_mode && !sought;  // the frame a seek lands on shows its time
  step_motions(frozen);
  if (frame_is_drawn()) {
    draw_and_capture();
  } else {
    skip_drawing();
  }
  update_frame_statistics();
  if (!freeze_mode && !QZ_clock_paused) {
    advance_clock();
    control_clock_advanced();
  } else if (!frozen) {
    QZ_motions_at_tnow = 1;  // the clock holds after their step at this time
  }
  realize_and_read();
  follow_live_edge();
  remember_frame_end();
  control_frame_end();
  end_when_frame_limit_reached();
}

void simulate_frame(float period, double target) {
  step_motions(false);
  if (reaches(Tnow + double(period), period, target)) {
    set_resimulating(1);  // the frame shown next says what this drawing would
    QZ_DrawFrameUnseen();
    set_resimulating(0);
  } else {
    skip_drawing();
  }
  frame_period = period;
  advance_clock();
  realize_and_read();
}

void simulate_unseen_frame(float period, const std::function<void()> &at_motions) {
  step_motions(false);
  at_motions();
  skip_drawing();
  frame_period = period;
  advance_clock();
  realize_and_read();
}

bool clock_reached(double t) { return reaches(Tnow, frame_period, t); }
