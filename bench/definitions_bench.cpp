// Definition throughput of the script interpreter: one-tag spheres and
// def_obj blocks of triangles, read through a real headless GL context.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_window.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "render/render.h"
#include "script/script.h"

namespace {

constexpr int kDefinitions = 10000;

std::string write_script(const std::string &text) {
  char path[] = "/tmp/qz3d_bench_XXXXXX";
  int fd = mkstemp(path);
  FILE *f = fdopen(fd, "w");
  fputs(text.c_str(), f);
  fclose(f);
  return path;
}

std::string spheres(int run) {
  std::string text;
  for (int i = 0; i < kDefinitions; i++)
    text += "<def_sphere name=s" + std::to_string(run) + "_" + std::to_string(i) +
            " r=0.2 g=0.4 b=0.6 radius=2 nslices=16 nlayers=8 />\n";
  return text;
}

std::string triangle_blocks(int run) {
  std::string text;
  for (int i = 0; i < kDefinitions; i++) {
    text += "<def_obj>t" + std::to_string(run) + "_" + std::to_string(i) + "\n<col 0.8 0.2 0.2 1/>\n<tri>\n";
    for (int k = 0; k < 100; k++) {
      std::string x = std::to_string(k);
      text += "<vrt x=" + x + " y=0 z=0/><vrt x=" + x + ".5 y=1 z=0/><vrt x=" + x + " y=1 z=0.5/>\n";
    }
    text += "</tri>\n</def_obj>\n";
  }
  return text;
}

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
  open_window_once();
  QuietStdout quiet;
  static int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = write_script(make(run++));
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
