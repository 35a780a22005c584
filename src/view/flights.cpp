// The automatic camera flights: pan, tour and the phased zoom, one step a
// frame each while switched on, and then the following camera's step.
#include <cmath>
#include <cstdio>

#include "core/settings.h"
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
  // The step shrinks with the distance left, so c nears target without landing on it; a phase's
  // test therefore looks for a value passed on the way, as phase 3 heads for -20 but ends near -5.
  float rate, target;  // c moves at rate (times camera_speed) toward target
};
struct ZoomAim {
  Coord c;
  // Repeated each frame, this settles at add / (1 - factor): 0.95 and 7.7 give 154. Unlike the
  // moves, it ignores camera_speed.
  float factor, add;  // c = factor * c + add
};
struct ZoomPhase {
  int phase;
  ZoomTest tests[3];
  // The counts bound the loops: array entries a row leaves out hold a null Coord, which must not
  // be dereferenced.
  int n_tests;
  int next;
  ZoomMove moves[3];
  int n_moves;
  ZoomAim aims[3];
  int n_aims;
};

constexpr Coord cx = &CameraRecord::cx, cy = &CameraRecord::cy, cz = &CameraRecord::cz;
constexpr Coord px = &CameraRecord::px, py = &CameraRecord::py, pz = &CameraRecord::pz;

// Phases -1 to 1 lead in once; after that 8 hands back to 2, so the flight circles through 2 to 8
// until switched off.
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
    // Strict bounds, and all tests must hold in the same frame: phase 0 needs cz between -40 and
    // -30, cx between 0 and 10 and cy between 149 and 159.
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
    // With rate 0.02, camera_speed 1 and target -400, a value of 100 becomes 98 - 8 = 90.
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
  // -2 has no row in the table; it is the start request, turned into -1 before the lookup.
  if (autozoomphase == -2) {
    CloseUpMode(0);
    autozoomphase = -1;
  }
  const ZoomPhase *p = find_zoom_phase(autozoomphase);
  if (!p) return;
  if (zoom_tests_hold(*p)) {
    // p still points to the old row, so this frame finishes with the old phase's moves and the new
    // ones begin next frame.
    autozoomphase = p->next;
    if (p->phase == -1) CloseUpMode(1);
  }
  apply_zoom_updates(*p);
}

void auto_pan() {
  CameraRecord &cam = CameraPosition;
  cam.moved = 1;
  // Taking the angle from the present position lets the pan start anywhere without a jump.
  // Measured from the z axis, hence sin for cx and cos for cz below.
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
  // For a fixed angle this would settle at 24.5 / 0.01 = 2450 times the sine, so the camera drifts
  // onto its circle gradually.
  cam.cx = float(24.5 * sin(a) + 0.99 * cam.cx);
  cam.cz = float(24.5 * cos(a) + 0.99 * cam.cz);
  cam.cy = float(0.999 * cam.cy + 0.5);
  cam.px = float(46 * sin(a + 0.785) + 0.98 * cam.px);
  cam.py = float(0.998 * cam.py - 0.36);
  cam.pz = float(46 * cos(a + 0.785) + 0.98 * cam.pz);
}

}  // namespace

void QZ_Run_Camera_Flights() {
  // The flights don't exclude each other: each works on what the one before left, and a tour after
  // a pan advances the ViewAngle the pan just set.
  if (autopan) auto_pan();
  if (autotour) auto_tour();
  if (autozoom) auto_zoom();
  QZ_follow_step();
}
