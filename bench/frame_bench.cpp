// One frame of many box instances against a bare push/translate/call/pop
// loop over the same display lists in the same context: the whole grid in
// view, and zoomed in on a corner of it, where skipping instances out of view
// pays.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "bench_window.h"
#include "paired.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"
#include "timeline/timeline.h"

namespace {

bool smoke() { return getenv("QZ_BENCH_SMOKE") && std::string(getenv("QZ_BENCH_SMOKE")) == "1"; }

constexpr float kSpacing = 3;

int grid_side(int count) { return int(std::ceil(std::sqrt(double(count)))); }

// count boxes on a square grid in the z = 0 plane, centred on the origin.
void build_grid(int count) {
  static int built = -1;
  if (built == count) return;
  scene_reset();
  QZ3D_Define_Box("box", 1, 1, 1, 0.8f, 0.3f, 0.2f, 1);
  int side = grid_side(count);
  for (int i = 0; i < count; i++) {
    float x = (float(i % side) - side / 2.0f) * kSpacing, y = (float(i / side) - side / 2.0f) * kSpacing;
    std::string name = "b";  // appended: gcc 12 warns falsely about "b" + std::string
    name += std::to_string(i);
    QZ3D_Instantiate_Object(name.c_str(), "box", x, y, 0, 0, 0, 0);
  }
  built = count;
}

// The whole grid in view, or about a hundredth of it.
void aim(int count, bool zoomed) {
  float half = grid_side(count) * kSpacing / 2;
  float distance = zoomed ? half / 5 : half * 2.6f;
  float at = zoomed ? half * 0.5f : 0;
  CameraPosition = {at, at, distance, at, at, 0, 1, 45, 1, distance * 4};
  CameraLenseChanged = 1;
}

void bare_frame() {
  const CameraRecord &c = CameraPosition;
  QZsetViewBox(c.fov, float(WindowSizeX) / float(WindowSizeY), c.minZ, c.maxZ);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  QZsetCameraPosition(c.cx, c.cy, c.cz, c.px, c.py, c.pz, 0, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (const ObjectInstance *o = ObjectList; o; o = o->next) {
    glPushMatrix();
    glTranslatef(o->x, o->y, o->z);
    glCallList(GLuint(o->dlist));
    glPopMatrix();
  }
  platform_swap_buffers();
}

double timed_frame(bool ours) {
  return milliseconds_of([ours] {
    if (ours)
      QZ_DrawFrame();
    else
      bare_frame();
    glFinish();  // the drawing is done, not only queued
  });
}

void run_paired(benchmark::State &state, bool zoomed) {
  open_window_once();
  int count = int(state.range(0));
  build_grid(count);
  aim(count, zoomed);
  for (int k = 0; k < 10; k++) timed_frame(k % 2);  // shaders for this state compiled, caches warm
  time_in_turns(state, timed_frame);
  state.counters["instances"] = count;
}

const bool registered = [] {
  const int sizes[] = {smoke() ? 100 : 10000, smoke() ? 1000 : 100000};
  for (int count : sizes)
    for (bool zoomed : {false, true})
      benchmark::RegisterBenchmark(zoomed ? "frame_zoomed:paired" : "frame:paired",
                                   [=](benchmark::State &s) { run_paired(s, zoomed); })
          ->Arg(count)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
