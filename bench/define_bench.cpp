// Definitions per second through the builder: one-call spheres, and
// definitions of 100 triangles each, compiled in a headless window.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_window.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

// Names must stay unique across every run the benchmark library makes.
std::string next_name(const char *prefix) {
  static long n = 0;
  return prefix + std::to_string(n++);
}

void BM_DefineSpheres(benchmark::State &state) {
  open_window_on_empty_scene();
  for (auto _ : state) {
    for (int i = 0; i < 10000; i++)
      QZ3D_Define_Sphere(next_name("s").c_str(), 2, 1.0f, 16, 8, 0.8f, 0.2f, 0.2f, 1.0f);
  }
  state.counters["definitions/s"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefineSpheres)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DefineTriangleBlocks(benchmark::State &state) {
  open_window_on_empty_scene();
  for (auto _ : state) {
    for (int i = 0; i < 10000; i++) {
      QZ3D_Define_Object_Begin(next_name("t").c_str());
      QZ3D_Set_Color(0.2f, 0.8f, 0.2f, 1.0f);
      for (int k = 0; k < 100; k++) {
        float x = static_cast<float>(k);
        QZ3D_Add_Triangle(1, x, 0, 0, x + 1, 0, 0, x, 1, 0);
      }
      QZ3D_Define_Object_End();
    }
  }
  state.counters["definitions/s"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefineTriangleBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
