// The frame driver: motions, automatic camera flights, drawing, capture, the
// frame-counting simulation clock, realization of due events and read-ahead.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "capture/capture.h"
#include "input/input.h"
#include "platform/platform.h"
#include "render/render.h"
#include "script/script.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

using Coord = float CameraRecord::*;

// ---- Automatic zoom: one row per phase ----
struct ZoomTest {
  Coord c;
  float target, tolerance;  // holds when |c - target| < tolerance
};
struct ZoomMove {
  Coord c;
  float rate, target;  // c moves at rate (times camera_speed) toward target
};
struct ZoomAim {
  Coord c;
  float factor, add;  // c = factor * c + add
};
struct ZoomPhase {
  int phase;
  ZoomTest tests[3];
  int n_tests;
  int next;
  ZoomMove moves[3];
  int n_moves;
  ZoomAim aims[3];
  int n_aims;
};

constexpr Coord cx = &CameraRecord::cx, cy = &CameraRecord::cy, cz = &CameraRecord::cz;
constexpr Coord px = &CameraRecord::px, py = &CameraRecord::py, pz = &CameraRecord::pz;

const ZoomPhase zoom_phases[] = {
    {-1, {{cz, -800, 100}}, 1, 0,
     {{cx, 0.02f, -400}, {cy, 0.02f, 300}, {cz, 0.01f, -800}}, 3,
     {{px, 0.97f, 0}, {pz, 0.97f, -0.6f}, {py, 0.97f, 4.62f}}, 3},
    {0, {{cz, -35, 5}, {cx, 5, 5}, {cy, 154, 5}}, 3, 1,
     {{cx, 0.03f, 3}, {cy, 0.03f, 154}, {cz, 0.02f, -25}}, 3,
     {{px, 0.95f, 0}, {pz, 0.95f, 1}, {py, 0.95f, 7.7f}}, 3},
    {1, {{cz, -20, 1}}, 1, 2,
     {{cx, 0.015f, 3}, {cy, 0.015f, 155}, {cz, 0.01f, -15}}, 3,
     {{px, 0.98f, 0}, {pz, 0.98f, 0.8f}, {py, 0.98f, 3.08f}}, 3},
    {2, {{cz, 20, 1}}, 1, 3,
     {{cx, 0.008f, 6}, {cy, 0.008f, 155}, {cz, 0.005f, 40}}, 3,
     {{px, 0.985f, 0.12f}, {pz, 0.985f, 0.6f}, {py, 0.985f, 2.31f}}, 3},
    {3, {{cx, -5, 1}}, 1, 4,
     {{cx, 0.002f, -20}, {cz, 0.002f, 50}, {cy, 0.01f, 155}}, 3,
     {{px, 0.99f, -0.3f}, {pz, 0.99f, 0.2f}, {py, 0.99f, 1.54f}}, 3},
    {4, {{cx, -16.5f, 1}}, 1, 5,
     {{cx, 0.003f, -30}, {cz, 0.003f, 33}}, 2,
     {{px, 0.99f, -0.18f}, {pz, 0.99f, 0.2f}}, 2},
    {5, {{cz, 8, 1}}, 1, 6,
     {{cx, 0.005f, -35}, {cz, 0.005f, -20}}, 2,
     {{px, 0.99f, -0.2f}, {pz, 0.99f, -0.25f}}, 2},
    {6, {{cz, -1, 1}}, 1, 7,
     {{cx, 0.005f, -35}, {cz, 0.005f, -25}}, 2,
     {{px, 0.99f, 0}, {pz, 0.99f, -0.1f}}, 2},
    {7, {{cx, -9, 1}}, 1, 8,
     {{cx, 0.002f, 20}, {cz, 0.002f, -10}}, 2,
     {{px, 0.99f, 0.2f}, {pz, 0.99f, 0.05f}}, 2},
    {8, {{cx, 4, 1}}, 1, 2,
     {{cx, 0.002f, 20}, {cz, 0.002f, -10}}, 2,
     {{px, 0.99f, 0.06f}, {pz, 0.99f, 0.2f}}, 2},
};

const ZoomPhase *find_zoom_phase(int phase) {
  for (const ZoomPhase &p : zoom_phases)
    if (p.phase == phase) return &p;
  return nullptr;
}

bool zoom_tests_hold(const ZoomPhase &p) {
  for (int i = 0; i < p.n_tests; i++) {
    const ZoomTest &t = p.tests[i];
    if (!(std::fabs(CameraPosition.*t.c - t.target) < t.tolerance)) return false;
  }
  return true;
}

void apply_zoom_updates(const ZoomPhase &p) {
  CameraRecord &cam = CameraPosition;
  for (int i = 0; i < p.n_moves; i++) {
    const ZoomMove &m = p.moves[i];
    float k = m.rate * camera_speed;
    float f = 1.0f - k;
    cam.*m.c = f * (cam.*m.c) + k * m.target;
  }
  for (int i = 0; i < p.n_aims; i++) {
    const ZoomAim &a = p.aims[i];
    cam.*a.c = a.factor * (cam.*a.c) + a.add;
  }
}

void auto_zoom() {
  CameraPosition.moved = 1;
  if (QZverbose > 10) printf("Phase = %d\n", autozoomphase);
  if (autozoomphase == -2) {
    CloseUpMode(0);
    autozoomphase = -1;
  }
  const ZoomPhase *p = find_zoom_phase(autozoomphase);
  if (!p) return;
  if (zoom_tests_hold(*p)) {
    autozoomphase = p->next;
    if (p->phase == -1) CloseUpMode(1);
  }
  apply_zoom_updates(*p);
}

void auto_pan() {
  CameraRecord &cam = CameraPosition;
  cam.moved = 1;
  ViewAngle = float(atan2(cam.cx, cam.cz) + 0.001 * camera_speed * RotationDirection);
  float r = float(sqrt(double(cam.cx) * cam.cx + double(cam.cz) * cam.cz));
  cam.cx = float(sin(ViewAngle) * r);
  cam.cz = float(cos(ViewAngle) * r);
  cam.px = 0.98f * cam.px;
  cam.pz = 0.98f * cam.pz;
}

void auto_tour() {
  CameraRecord &cam = CameraPosition;
  cam.moved = 1;
  ViewAngle += 0.00125f * camera_speed * RotationDirection;
  double a = ViewAngle;
  cam.cx = float(24.5 * sin(a) + 0.99 * cam.cx);
  cam.cz = float(24.5 * cos(a) + 0.99 * cam.cz);
  cam.cy = float(0.999 * cam.cy + 0.5);
  cam.px = float(46 * sin(a + 0.785) + 0.98 * cam.px);
  cam.py = float(0.998 * cam.py - 0.36);
  cam.pz = float(46 * cos(a + 0.785) + 0.98 * cam.pz);
}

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
  if (autopan) auto_pan();
  if (autotour) auto_tour();
  if (autozoom) auto_zoom();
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
