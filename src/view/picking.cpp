// Object picking: a click names the opaque instance closest in direction to
// the clicked ray from the camera, highlights it, and reports it to the
// socket peer.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "input/socket.h"
#include "input/streams.h"
#include "scene/scene.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

// Squared distance between two unit directions below which an instance is
// under the pointer: about 4.96 degrees apart.
constexpr double QZ_PICK_THRESHOLD = 0.0075;
constexpr double QZ_PICK_PI = 3.14159;
constexpr double QZ_LENGTH_GUARD = 1e-9;
constexpr double QZ_MARKER_END = 100000;

struct Vec3 {
  double x, y, z;
};

Vec3 unit(double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z) + QZ_LENGTH_GUARD;
  return {x / len, y / len, z / len};
}

// The clicked ray: the aim direction turned by angles proportional to the
// pointer's offset from the window centre (no tangent correction).
Vec3 clicked_direction(float u, float v, float aspect) {
  const CameraRecord &cam = CameraPosition;
  Vec3 a = unit(double(cam.px) - cam.cx, double(cam.py) - cam.cy, double(cam.pz) - cam.cz);
  if (QZverbose > 0) printf("\tCamera Aim-vector =  %g %g %g = ", a.x, a.y, a.z);
  double az = std::atan2(a.z, a.x) + (u - 0.5) * QZ_PICK_PI * cam.fov * aspect / 180;
  double el = std::atan2(a.y, std::sqrt(a.x * a.x + a.z * a.z)) - (v - 0.5) * QZ_PICK_PI * cam.fov / 180;
  Vec3 d = {std::cos(az) * std::cos(el), std::sin(el), std::sin(az) * std::cos(el)};
  if (QZverbose > 0) printf("Pointing to:  %g, %g, %g\n", d.x, d.y, d.z);
  return d;
}

// A line from factor times the camera position to the instance, drawn from
// the next realization on until the clock passes 100000.
void schedule_marker(float factor, const ObjectInstance *o, float r, float g, float b, float width) {
  const CameraRecord &cam = CameraPosition;
  EnqueueBeamXyzEvent(0, QZ_MARKER_END, factor * cam.cx, factor * cam.cy, factor * cam.cz, o->x, o->y, o->z,
                      QZ_DrawLineEvent, r, g, b, width);
}

// Squared distance between d and the direction from the camera to o.
double direction_gap(const Vec3 &d, const ObjectInstance *o) {
  const CameraRecord &cam = CameraPosition;
  Vec3 ov = unit(double(o->x) - cam.cx, double(o->y) - cam.cy, double(o->z) - cam.cz);
  Vec3 e = {d.x - ov.x, d.y - ov.y, d.z - ov.z};
  double proj = e.x * e.x + e.y * e.y + e.z * e.z;
  if (QZverbose > 0 && proj < QZ_PICK_THRESHOLD) {
    printf("\t\tproj=%5.5f\t%s x=%g y=%g z=%g   dx=%g dy=%g dz=%g   objv1=%g, objv2=%g, objv3=%g\n", proj, o->name,
           o->x, o->y, o->z, e.x, e.y, e.z, ov.x, ov.y, ov.z);
    schedule_marker(0.9f, o, 0, 0, 1, 1);
  }
  return proj;
}

// The opaque instance closest to d within the threshold; the earlier one in
// the list on a tie.
ObjectInstance *closest_instance(const Vec3 &d) {
  ObjectInstance *best = nullptr;
  double best_proj = 1e9;
  for (ObjectInstance *o = ObjectList; o; o = o->next) {
    if (o->transparent != 0) continue;
    double proj = direction_gap(d, o);
    if (proj < QZ_PICK_THRESHOLD && proj < best_proj) {
      best_proj = proj;
      best = o;
    }
  }
  return best;
}

// Drawn enlarged for a few frames; the drawing counts the highlight down.
void highlight(ObjectInstance *o) {
  if (o->scaled == 0) {
    o->xscale = o->yscale = o->zscale = 1.5f;
    o->scaled = 6;
  } else {
    o->xscale *= 1.5f;
    o->yscale *= 1.5f;
    o->zscale *= 1.5f;
    o->scaled = -6;
  }
}

void report_to_peer(const ObjectInstance *o) {
  if (!soclist || soclist->kind != QZ_SOCKET) return;
  const char *format = "<SelectedObject name=%s x=%g y=%g z=%g />\n";
  int n = snprintf(nullptr, 0, format, o->name, o->x, o->y, o->z);
  std::string report(size_t(n) + 1, '\0');
  snprintf(report.data(), report.size(), format, o->name, o->x, o->y, o->z);
  send_soc(soclist->connection, report.c_str());
}

}  // namespace

void QZ_SelectObject(int x, int y, int width, int height) {
  float u = float(x) / float(width), v = float(y) / float(height);
  float aspect = float(width) / float(height);
  float fov = CameraPosition.fov;
  printf("Point( %g, %g )\n", u, v);
  if (QZverbose > 0)
    printf("You pointed at %g az, %g el (degrees)\n", (u - 0.5) * fov * aspect, -(v - 0.5) * fov);
  ObjectInstance *picked = closest_instance(clicked_direction(u, v, aspect));
  if (!picked) {
    printf("No close objects found.\n");
    return;
  }
  highlight(picked);
  printf("Selected object:   %s\n", picked->name);
  QZ_note_picked(picked->name);
  if (QZverbose > 0) schedule_marker(1.9f, picked, 1, 1, 0, 2);
  report_to_peer(picked);
}
