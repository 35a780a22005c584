// The frame driver: motions, the automatic camera flights (view/), drawing,
// capture, the frame-counting simulation clock, realization of due events and
// read-ahead.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "capture/capture.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "render/render.h"
#include "script/script.h"
#include "timeline/timeline.h"
#include "view/view.h"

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
  while (EventList && Tnow >= EventList->start) RealizeMotion();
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
  printf(" Removing file from list\n");
  *link = s->next;
  discard_stream(s);
}

// Reads every stream that is less than 9 simulation seconds ahead; ended ones leave the list.
void read_ahead() {
  InputStream **link = &filelist;
  while (*link) {
    InputStream *s = *link;
    if (s->readtime - Tnow < 9.0) {
      bool ended = socket_has_ended(s) || ReadObjectGeometries(s) == 0 || s->active == 0;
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

// Before -from's time the frame is simulated but not drawn. The clock sums
// single-precision periods and lands a hair short of round times, hence the
// small allowance.
bool frame_is_drawn() { return Tnow >= double(QZ_from_time) - 0.01 * double(frame_period); }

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

void end_when_frame_limit_reached() {
  if (QZ_frame_limit > 0 && QZ_frames_drawn >= QZ_frame_limit) {
    fflush(stdout);
    platform_exit(0);
  }
}

}  // namespace

void DisplayFunct() {
  if (freeze_mode) {
    DrawlinesDuringfreeze();
  } else {
    MoveObjects();
  }
  QZ_Run_Camera_Flights();
  if (frame_is_drawn()) {
    draw_and_capture();
  } else {
    free_beamlist();  // collected for this frame, which is not drawn
    QZsetBackground();  // as its scene pass would have left it
  }
  update_frame_statistics();
  if (!freeze_mode) Tnow += frame_period;
  realize_due_events();
  read_ahead();
  end_when_frame_limit_reached();
}
