// Drawing the trails: unlit lines through each trail's points and on to its
// instance, their colour fading into the background toward the tail. Points
// that would land within a few pixels of the last one drawn are passed over:
// ten thousand trails seen from afar would otherwise cost hundreds of
// thousands of lines no one can tell apart.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/settings.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

struct TrailVertex {
  float xyz[3];
  unsigned char rgba[4];
};

// Vertices handed to GL at a time: ten thousand trails need no more memory
// than a few, and the buffer stays below the size the allocator maps afresh.
constexpr size_t QZ_TRAIL_BATCH = 1 << 12;

// Below this many pixels apart, a point is passed over unless it ends a piece.
constexpr float QZ_TRAIL_PIXELS = 3;

// How far apart points must be in the scene to lie that far apart on the
// screen, at the depth that the loaded projection and view give a point.
struct Projection {
  float w_row[4];  // the clip w of a point: the distance in front of the eye
  float pixels_per_unit;  // at w = 1, across or up the window, whichever is finer
};

Projection loaded_projection() {
  float proj[16], view[16];
  glGetFloatv(GL_PROJECTION_MATRIX, proj);
  glGetFloatv(GL_MODELVIEW_MATRIX, view);
  Projection p;
  for (int col = 0; col < 4; col++) {
    float sum = 0;
    for (int k = 0; k < 4; k++) sum += proj[k * 4 + 3] * view[col * 4 + k];
    p.w_row[col] = sum;
  }
  p.pixels_per_unit = std::max(std::fabs(proj[0]) * float(WindowSizeX), std::fabs(proj[5]) * float(WindowSizeY)) / 2;
  return p;
}

float clip_w(const Projection &p, float x, float y, float z) {
  return p.w_row[0] * x + p.w_row[1] * y + p.w_row[2] * z + p.w_row[3];
}

// The least distance between drawn points of a trail, at the nearer of its
// two ends (the view is rigid: depth alone sets the scale); 0, drawing every
// point, when an end lies at or behind the eye.
float least_step(const Projection &p, const TrailPoint &a, const TrailPoint &b) {
  float w = std::min(clip_w(p, a.x, a.y, a.z), clip_w(p, b.x, b.y, b.z));
  return w > 0 ? QZ_TRAIL_PIXELS * w / p.pixels_per_unit : 0;
}

struct TrailBatch {
  std::vector<TrailVertex> vertices;
  Projection projection;
  double cutoff = 0;  // the tail's time
  float length = 1;
  float rgb[3] = {1, 1, 1};
  float step2 = 0;  // squared least distance between drawn points
  // The piece of line being drawn: its last point drawn.
  bool open = false;
  TrailPoint from{};
};

void flush(TrailBatch &b) {
  if (b.vertices.empty()) return;
  glVertexPointer(3, GL_FLOAT, sizeof(TrailVertex), b.vertices[0].xyz);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TrailVertex), b.vertices[0].rgba);
  glDrawArrays(GL_LINES, 0, GLsizei(b.vertices.size()));
  b.vertices.clear();
}

unsigned char channel(float value) { return static_cast<unsigned char>(std::clamp(value, 0.0f, 1.0f) * 255 + 0.5f); }

// The head in the trail's colour, the tail in the background's.
void add_vertex(TrailBatch &b, const TrailPoint &p) {
  float w = std::clamp(float((p.t - b.cutoff) / double(b.length)), 0.0f, 1.0f);
  TrailVertex v{{p.x, p.y, p.z}, {0, 0, 0, 255}};
  for (int c = 0; c < 3; c++) v.rgba[c] = channel(clrcolor[c] + (b.rgb[c] - clrcolor[c]) * w);
  b.vertices.push_back(v);
}

// The part of the segment from a to b within the trail's length.
void add_segment(TrailBatch &b, TrailPoint a, const TrailPoint &p) {
  if (p.t <= b.cutoff) return;
  if (a.t < b.cutoff) {
    double s = (b.cutoff - a.t) / (p.t - a.t);
    a = {b.cutoff, float(a.x + (p.x - a.x) * s), float(a.y + (p.y - a.y) * s), float(a.z + (p.z - a.z) * s), 0};
  }
  if (b.vertices.size() + 2 > QZ_TRAIL_BATCH) flush(b);
  add_vertex(b, a);
  add_vertex(b, p);
}

// The next point of the piece being drawn; the first one starts it, the last
// one is always drawn.
void add_piece_point(TrailBatch &b, const TrailPoint &p, bool piece_ends) {
  if (!b.open) {
    b.open = !piece_ends;
    b.from = p;
    return;
  }
  float dx = p.x - b.from.x, dy = p.y - b.from.y, dz = p.z - b.from.z;
  if (!piece_ends && dx * dx + dy * dy + dz * dz < b.step2) return;
  add_segment(b, b.from, p);
  b.from = p;
  b.open = !piece_ends;
}

void add_trail(TrailBatch &b, const Trail &trail) {
  b.cutoff = Tnow - double(trail.style.length);
  b.length = trail.style.length;
  std::copy(trail.style.rgb, trail.style.rgb + 3, b.rgb);
  b.open = false;
  bool to_instance = trail_reaches_instance(trail);
  const ObjectInstance *o = trail.obj;
  TrailPoint head{Tnow, o->x, o->y, o->z, 0};
  float step = least_step(b.projection, trail.point(0), to_instance ? head : trail.point(trail.count - 1));
  b.step2 = step * step;
  for (size_t k = 0; k < trail.count; k++) {
    const TrailPoint &p = trail.point(k);
    if (p.breaks) b.open = false;
    bool last = k + 1 == trail.count;
    add_piece_point(b, p, last ? !to_instance : trail.point(k + 1).breaks != 0);
  }
  if (to_instance) add_piece_point(b, head, true);
}

}  // namespace

void draw_trails(int pass) {
  if (QZ_trails.trails.empty()) return;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glLineWidth(2);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  TrailBatch batch;
  batch.vertices.reserve(QZ_TRAIL_BATCH);
  batch.projection = loaded_projection();
  for (const Trail &trail : QZ_trails.trails)
    if (trail.on && trail.count > 0 && trail.obj->bgnfg == pass) add_trail(batch, trail);
  flush(batch);
  glPopClientAttrib();
  glPopAttrib();
}
