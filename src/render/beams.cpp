// Beams and lines: drawn in immediate mode from the timed records on
// MotionList, because their ends follow instances that move between frames.
#include <GL/gl.h>

#include <cmath>

#include "core/settings.h"
#include "render/render.h"
#include "scene/scene.h"
#include "timeline/timeline.h"

namespace {

void set_emission(GLenum faces, float r, float g, float b) {
  const float emission[4] = {r, g, b, 1.0f};
  glMaterialfv(faces, GL_EMISSION, emission);
}

void segment(float x1, float y1, float z1, float x2, float y2, float z2) {
  glBegin(GL_LINES);
  glVertex3f(x1, y1, z1);
  glVertex3f(x2, y2, z2);
  glEnd();
}

// ---- Cone beams ----

enum class ConeAxis { X, Y, Z };

// The base circle lies across the dominant component of the axis; ties go to
// x over y, and to z over both.
ConeAxis cone_axis(float dx, float dy, float dz) {
  float ax = std::fabs(dx), ay = std::fabs(dy), az = std::fabs(dz);
  if (ay > ax && ay > az) return ConeAxis::Y;
  if (ax > az) return ConeAxis::X;
  return ConeAxis::Z;
}

// Set when the triangles are emitted as tip, next point, previous point.
bool cone_winding(ConeAxis axis, float dx, float dy, float dz) {
  switch (axis) {
    case ConeAxis::X: return dx < 0;
    case ConeAxis::Y: return dy >= 0;
    default: return dz < 0;
  }
}

void base_point(ConeAxis axis, const ObjectInstance *base, float radius, float a, float p[3]) {
  float c = static_cast<float>(radius * std::cos(a));
  float s = static_cast<float>(radius * std::sin(a));
  p[0] = base->x, p[1] = base->y, p[2] = base->z;
  switch (axis) {
    case ConeAxis::X: p[1] += c, p[2] += s; break;
    case ConeAxis::Y: p[0] += c, p[2] += s; break;
    default: p[0] += c, p[1] += s; break;
  }
}

void flat_triangle(const float a[3], const float b[3], const float c[3]) {
  float n[3];
  normOFtriangle(a, b, c, n);
  glNormal3fv(n);
  glVertex3fv(a);
  glVertex3fv(b);
  glVertex3fv(c);
}

// ---- The beam step ----

void draw_beam(const Event *e) {
  switch (e->kind) {
    case QZ_BeamEvent: Radio_Beam(e->obj, e->obj2, e->p1, e->p2, e->p3); break;
    case QZ_DrawLineEvent: Draw_Line(e); break;
    case QZ_ConeBeamEvent:
      glEnable(GL_BLEND);
      Draw_ConeBeam(e->obj, e->obj2, e->p1, e->p2, e->p3, e->p4);
      glDisable(GL_BLEND);
      break;
    default: Radio_BeamXYZ(e); break;
  }
}

}  // namespace

void Radio_Beam(const ObjectInstance *from, const ObjectInstance *to, float r, float g, float b) {
  set_emission(GL_FRONT_AND_BACK, r, g, b);
  glLineWidth(3);
  segment(from->x, from->y + beamoffset, from->z, to->x, to->y + beamoffset, to->z);
  glMaterialfv(GL_FRONT, GL_EMISSION, black);
}

// The emission is left on: the beam step resets it after the whole list.
void Radio_BeamXYZ(const Event *e) {
  set_emission(GL_FRONT_AND_BACK, e->p1, e->p2, e->p3);
  glLineWidth(3);
  segment(e->p4, e->p5, e->p6, e->p7, e->p8, e->p9);
}

// Unlit, so the line shows exactly its colour; the width is not restored.
void Draw_Line(const Event *e) {
  glPushAttrib(GL_LIGHTING_BIT);
  glDisable(GL_LIGHTING);
  glColor4f(e->p1, e->p2, e->p3, 1.0f);
  glLineWidth(e->p10);
  segment(e->p4, e->p5, e->p6, e->p7, e->p8, e->p9);
  glPopAttrib();
}

void Draw_ConeBeam(const ObjectInstance *apex, const ObjectInstance *base, float r, float g, float b, float w) {
  const float diffuse[4] = {r, g, b, 0.5f};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  const float tip[3] = {apex->x, apex->y + beamoffset, apex->z};
  float dx = apex->x - base->x, dy = apex->y - base->y, dz = apex->z - base->z;
  float radius = static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz) * 0.3 * w);
  ConeAxis axis = cone_axis(dx, dy, dz);
  bool flip = cone_winding(axis, dx, dy, dz);

  const float step = 0.130899578f;  // 7.5 degrees
  float prev[3], next[3];
  base_point(axis, base, radius, 0.0f, prev);
  // Seen from the base's side the camera looks at the inside of the cone.
  glPushAttrib(GL_POLYGON_BIT);
  glDisable(GL_CULL_FACE);
  glBegin(GL_TRIANGLES);
  for (float a = step; a < 6.28f + step / 2; a += step) {
    base_point(axis, base, radius, a, next);
    if (flip)
      flat_triangle(tip, next, prev);
    else
      flat_triangle(tip, prev, next);
    prev[0] = next[0], prev[1] = next[1], prev[2] = next[2];
  }
  glEnd();
  glPopAttrib();
  glMaterialfv(GL_FRONT, GL_EMISSION, black);
}

void draw_beams() {
  if (!beamlist) return;
  while (beamlist) {
    Beam *node = beamlist;
    draw_beam(node->event);
    beamlist = node->next;
    delete node;
  }
  glMaterialfv(GL_FRONT, GL_EMISSION, black);
}
