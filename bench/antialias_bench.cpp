// A frame of 10^4 boxes drawn through the 4-sample framebuffer object and
// resolved, against the same frame drawn straight into the window.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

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

void build_boxes(int count) {
  QZ3D_Define_Box("box", 1, 1, 1, 0.8f, 0.3f, 0.2f, 1);
  for (int i = 0; i < count; i++) {
    std::string name = "b";
    name += std::to_string(i);
    QZ3D_Instantiate_Object(name.c_str(), "box", float(i % 100) * 3 - 150, float(i / 100) * 3 - 150, 0, 30, 40, 0);
  }
  CameraPosition = {0, 0, 400, 0, 0, 0, 1, 45, 1, 2000};
  CameraLenseChanged = 1;
}

// Ours goes through the sampled target; the base is the same drawing left
// in the window's own buffer (an unseen frame binds no target), then shown.
double timed_frame(bool ours) {
  return milliseconds_of([ours] {
    if (ours) {
      QZ_DrawFrame();
    } else {
      QZ_DrawFrameUnseen();
      platform_swap_buffers();
    }
    glFinish();
  });
}

void BM_msaa(benchmark::State &state) {
  open_window_on_empty_scene();
  static bool sampled = QZ_antialias_open(4, WindowSizeX, WindowSizeY);
  if (!sampled) {
    state.SkipWithError("no 4-sample framebuffer object");
    return;
  }
  build_boxes(smoke() ? 100 : 10000);
  for (int k = 0; k < 10; k++) timed_frame(k % 2);
  time_in_turns(state, timed_frame);
}

BENCHMARK(BM_msaa)->Name("msaa:paired")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
