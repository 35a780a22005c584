// One frame of many box instances, each with a full trail of the circle it
// has been going round (the trails sampled too), against the same frame
// with no trails, in the same context.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "bench_window.h"
#include "paired.h"
#include "render/render.h"
#include "scene/scene.h"
#include "timeline/timeline.h"

namespace {

bool smoke() { return getenv("QZ_BENCH_SMOKE") && std::string(getenv("QZ_BENCH_SMOKE")) == "1"; }

constexpr float kSpacing = 3;
constexpr float kTrailLength = 2;

int grid_side(int count) { return int(std::ceil(std::sqrt(double(count)))); }

// The box at grid place i on its circle at time t.
void put_on_circle(ObjectInstance *o, int i, int side, double t) {
  double cx = (i % side - side / 2.0) * kSpacing, cy = (i / side - side / 2.0) * kSpacing;
  double a = t * 3 + i;  // a turn in about two seconds, each box at its own angle
  o->x = float(cx + std::cos(a));
  o->y = float(cy + std::sin(a));
}

// count boxes on a square grid, each gone round its circle for a trail's
// length at 50 frames a second, so that every ring is full.
void build_trailed_grid(int count) {
  open_window_on_empty_scene();
  trails_reset();
  QZ3D_Define_Box("box", 1, 1, 1, 0.8f, 0.3f, 0.2f, 1);
  int side = grid_side(count);
  for (int i = 0; i < count; i++) {
    std::string name = "b";
    name += std::to_string(i);
    ObjectInstance *o = QZ3D_Instantiate_Object(name.c_str(), "box", 0, 0, 0, 0, 0, 0);
    trail_on(o, {{0.2f, 1, 0.4f}, kTrailLength});
  }
  for (int frame = 0; frame <= int(kTrailLength * 50) + 10; frame++) {
    Tnow = frame / 50.0;
    int i = 0;
    for (ObjectInstance *o = ObjectList; o; o = o->next) put_on_circle(o, i++, side, Tnow);
    sample_trails();
  }
  float half = side * kSpacing / 2;
  CameraPosition = {0, 0, half * 2.6f, 0, 0, 0, 1, 45, 1, half * 10.4f};
  CameraLenseChanged = 1;
}

double timed_frame(bool ours, TrailSet &trails) {
  if (!ours) trails.trails.swap(QZ_trails.trails);  // a frame with none
  double ms = milliseconds_of([ours] {
    if (ours) sample_trails();
    QZ_DrawFrame();
    glFinish();  // the drawing is done, not only queued
  });
  if (!ours) trails.trails.swap(QZ_trails.trails);
  return ms;
}

void run_paired(benchmark::State &state) {
  int count = int(state.range(0));
  build_trailed_grid(count);
  TrailSet none;
  auto timed = [&none](bool ours) { return timed_frame(ours, none); };
  for (int k = 0; k < 10; k++) timed(k % 2);  // shaders for this state compiled, caches warm
  time_in_turns(state, timed);
  state.counters["instances"] = count;
  size_t points = 0;
  for (const Trail &t : QZ_trails.trails) points += t.count;
  state.counters["points_per_trail"] = double(points) / double(count);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("trails:paired", run_paired)
      ->Arg(smoke() ? 100 : 10000)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
