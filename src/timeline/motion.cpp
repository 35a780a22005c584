// Motion interpolation: every frame each motion covers the share of its
// remaining way that one frame period is of its remaining time.
#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "scene/scene.h"
#include "timeline/timeline.h"

static void step_toward(float &value, float target, double share) {
  value = static_cast<float>(value + (static_cast<double>(target) - value) * share);
}

static void step3_toward(float &a, float &b, float &c, float ta, float tb, float tc, double share) {
  step_toward(a, ta, share);
  step_toward(b, tb, share);
  step_toward(c, tc, share);
}

static void warn_no_object(const char *what, const Motion *m, float tx, float ty, float tz) {
  printf("Warning: In %s, 'No Object' (?) at T=%g  {Motion was to occur from %g to %g moving to (%g,%g,%g)}\n",
         what, Tnow, m->start, m->end, tx, ty, tz);
}

// ======================================================================
// Orbits
// ======================================================================

// The two coordinates an orbit moves, and the matching centre coordinates.
struct OrbitPlane {
  float *u, *v;
  float cu, cv;
};

static OrbitPlane orbit_plane(Motion *m) {
  ObjectInstance *i = m->obj;
  switch (m->kind) {
    case QZ_OrbitXEvent: return {&i->y, &i->z, m->p2, m->p3};
    case QZ_OrbitZEvent: return {&i->x, &i->y, m->p1, m->p2};
    default: return {&i->x, &i->z, m->p1, m->p3};  // about y
  }
}

// Angle of (du, dv) for the x and z orbits, quadrant by quadrant.
static double quadrant_angle(double du, double dv) {
  if (du == 0 && dv == 0) return 0;  // on the centre: radius 0, the angle is moot
  if (std::fabs(du) > std::fabs(dv)) {
    double a = std::atan(dv / du);
    return du < 0 ? a - 3.14159 : a;
  }
  return dv > 0 ? 1.570795 - std::atan(du / dv) : 3 * 1.570795 - std::atan(du / dv);
}

static void begin_orbit(Motion *m, const OrbitPlane &plane) {
  double du = static_cast<double>(*plane.u) - plane.cu;
  double dv = static_cast<double>(*plane.v) - plane.cv;
  if (m->kind == QZ_OrbitYEvent) {
    m->p7 = static_cast<float>(std::atan2(dv, du));
  } else {
    double a = quadrant_angle(du, dv);
    m->p7 = static_cast<float>(a);
    m->p5 = static_cast<float>(m->p5 + a);  // the x and z orbits also sweep their start angle
  }
  m->p9 = static_cast<float>(std::sqrt(du * du + dv * dv));
  m->p11 = static_cast<float>(Tnow);
  m->p12 = static_cast<float>(m->end - m->start);
  m->started = 1;
}

static void advance_orbit(Motion *m) {
  if (!m->obj) return;
  OrbitPlane plane = orbit_plane(m);
  if (!m->started) begin_orbit(m, plane);
  double theta = m->p7 + static_cast<double>(m->p5) * (Tnow - m->p11) / m->p12;
  *plane.u = static_cast<float>(plane.cu + m->p9 * std::cos(theta));
  *plane.v = static_cast<float>(plane.cv + m->p9 * std::sin(theta));
}

// ======================================================================
// Frame step
// ======================================================================

// A move that ends before it ever stepped, and the start of an attachment,
// put the instance somewhere at once: the instance has jumped there.
static void note_jump_unless_started(Motion *m) {
  if (!m->started) m->obj->jumps++;
  m->started = 1;
}

static void follow_carrier(Motion *m) {
  if (!m->obj || !m->obj2) return;
  note_jump_unless_started(m);
  m->obj->x = m->obj2->x;
  m->obj->y = m->obj2->y;
  m->obj->z = m->obj2->z;
}

// Moves, rotations and attachments land exactly on their target; the rest stop where they are.
static void finish_motion(Motion *m) {
  ObjectInstance *i = m->obj;
  if (!i) return;
  switch (m->kind) {
    case QZ_MoveEvent:
      note_jump_unless_started(m);
      i->x = m->p1, i->y = m->p2, i->z = m->p3;
      break;
    case QZ_RotateEvent: i->xrot = m->p4, i->yrot = m->p5, i->zrot = m->p6; break;
    case QZ_AttachEvent: follow_carrier(m); break;
    default: break;
  }
}

static void advance_motion(Motion *m, double share) {
  ObjectInstance *i = m->obj;
  switch (m->kind) {
    case QZ_MoveEvent:
      if (!i) {
        warn_no_object("MoveObject", m, m->p1, m->p2, m->p3);
        break;
      }
      step3_toward(i->x, i->y, i->z, m->p1, m->p2, m->p3, share);
      m->started = 1;
      break;
    case QZ_RotateEvent:
      if (!i) {
        warn_no_object("RotateObject", m, m->p4, m->p5, m->p6);
        break;
      }
      step3_toward(i->xrot, i->yrot, i->zrot, m->p4, m->p5, m->p6, share);
      break;
    case QZ_OrbitYEvent:
    case QZ_OrbitXEvent:
    case QZ_OrbitZEvent:
      advance_orbit(m);
      break;
    case QZ_BeamEvent:
    case QZ_BeamXyzEvent:
    case QZ_DrawLineEvent:
    case QZ_ConeBeamEvent:
      if (m->start <= Tnow && Tnow <= m->end) push_beam(m);
      break;
    case QZ_AttachEvent:
      follow_carrier(m);
      break;
    case QZ_CamMoveEvent:
      CameraPosition.moved = 1;
      step3_toward(CameraPosition.cx, CameraPosition.cy, CameraPosition.cz, m->p1, m->p2, m->p3, share);
      break;
    case QZ_CamPointEvent:
      CameraPosition.moved = 1;
      step3_toward(CameraPosition.px, CameraPosition.py, CameraPosition.pz, m->p1, m->p2, m->p3, share);
      break;
    default:
      break;
  }
}

long MoveObjects() {
  long gone_through = 0;
  for (Motion *m = MotionList, *next; m; m = next, gone_through++) {
    next = m->next;
    double d = m->end - Tnow;
    if (d < 0.0001) {
      finish_motion(m);
      DequeueMover(m);
      continue;
    }
    if (Tnow < m->start) continue;
    advance_motion(m, frame_period / d);
  }
  return gone_through;
}

void DrawlinesDuringfreeze() {
  for (Motion *m = MotionList; m;) {
    Motion *following = m->next;
    if (m->end - Tnow < 0.0001)
      DequeueMover(m);
    else if (Tnow >= m->start && (m->kind == QZ_DrawLineEvent || m->kind == QZ_ConeBeamEvent))
      push_beam(m);
    m = following;
  }
}

// ======================================================================
// Beams of the current frame
// ======================================================================

Beam *beamlist = nullptr;

void push_beam(Event *e) { beamlist = new Beam{e, beamlist}; }

void free_beamlist() {
  while (Beam *node = beamlist) {
    beamlist = node->next;
    delete node;
  }
}
