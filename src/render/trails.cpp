// Drawing the trails: unlit lines through each trail's points and on to its
// instance, their colour fading into the background toward the tail.
#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "core/settings.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

struct TrailVertex {
  float xyz[3];
  unsigned char rgba[4];
};

// Vertices handed to GL at a time, so that ten thousand trails need no more
// memory than a few.
constexpr size_t QZ_TRAIL_BATCH = 1 << 14;

struct TrailBatch {
  std::vector<TrailVertex> vertices;
  double cutoff = 0;  // the tail's time
  float length = 1;
  float rgb[3] = {1, 1, 1};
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

void add_trail(TrailBatch &b, const Trail &trail) {
  b.cutoff = Tnow - double(trail.style.length);
  b.length = trail.style.length;
  std::copy(trail.style.rgb, trail.style.rgb + 3, b.rgb);
  for (size_t k = 1; k < trail.count; k++)
    if (!trail.point(k).breaks) add_segment(b, trail.point(k - 1), trail.point(k));
  if (trail_reaches_instance(trail)) {
    const ObjectInstance *o = trail.obj;
    add_segment(b, trail.point(trail.count - 1), {Tnow, o->x, o->y, o->z, 0});
  }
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
  for (const Trail &trail : QZ_trails.trails)
    if (trail.on && trail.count > 0 && trail.obj->bgnfg == pass) add_trail(batch, trail);
  flush(batch);
  glPopClientAttrib();
  glPopAttrib();
}
