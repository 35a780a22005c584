// Definition throughput of the script interpreter: one-tag spheres and
// def_obj blocks of triangles, read through a real headless GL context.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_scene.h"
#include "bench_window.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "render/render.h"
#include "script/script.h"

namespace {

constexpr int kDefinitions = 10000;

// The generator's options for a run's script: its names are the run's own.
std::string definitions(const char *scene, const char *prefix, int run) {
  return std::string("--scene ") + scene + " -n " + std::to_string(kDefinitions) + " --prefix " + prefix +
         std::to_string(run) + "_";
}
std::string spheres(int run) { return definitions("spheres", "s", run); }
std::string triangle_blocks(int run) { return definitions("triangles", "t", run); }

// Keeps the pass's "Reading file" lines out of the report.
struct QuietStdout {
  int saved;
  QuietStdout() : saved(dup(1)) {
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

void read_definitions(benchmark::State &state, std::string (*make)(int)) {
  open_window_on_empty_scene();
  QuietStdout quiet;
  static int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = bench_dir() + "/definitions.dat";
    if (!generate_scene(make(run++), path)) return state.SkipWithError("cannot generate the bench script");
    InputStream *stream = new_file_stream(path.c_str());
    state.ResumeTiming();
    ReadObjectGeometries(stream);
    state.PauseTiming();
    unlink(path.c_str());
    state.ResumeTiming();
  }
  state.counters["definitions/s"] =
      benchmark::Counter(kDefinitions, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DefSphere(benchmark::State &state) { read_definitions(state, spheres); }
void BM_DefObjTriangles(benchmark::State &state) { read_definitions(state, triangle_blocks); }

}  // namespace

BENCHMARK(BM_DefSphere)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DefObjTriangles)->Unit(benchmark::kMillisecond)->Iterations(2);
