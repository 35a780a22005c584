// Cost of one 800x500 movie frame against the bare read-back and write of the
// same picture, in a headless context.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "capture/capture.h"
#include "platform/platform.h"
#include "render/render.h"

namespace {

constexpr int width = 800, height = 500;

bool smoke() {
  const char *s = getenv("QZ_BENCH_SMOKE");
  return s && s[0] == '1';
}

// One window for the whole program, drawn once, and a scratch directory to write into.
void prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  char dir[] = "/tmp/qz_capture_bench_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
  platform_use_offscreen(true);
  WindowSizeX = width;
  WindowSizeY = height;
  QZinitWindow(width, height, 0, nullptr);
  QZinitLighting();
  glClearColor(0.3f, 0.3f, 0.6f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void capture_ours(benchmark::State &state) {
  prepare();
  for (auto _ : state) {
    pcount = 0;  // the same file each time, as the bare write does
    grabMovieFrame();
    generateMovie();
  }
}

void capture_base(benchmark::State &state) {
  prepare();
  std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(width) * height * 3]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (auto _ : state) {
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.get());
    FILE *f = fopen("picture00000.ppm", "wb");
    if (!f) abort();
    fwrite(pixels.get(), 1, size_t(width) * height * 3, f);
    fclose(f);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void register_pair() {
  benchmark::internal::Benchmark *ours = benchmark::RegisterBenchmark("capture:ours", capture_ours);
  benchmark::internal::Benchmark *base = benchmark::RegisterBenchmark("capture:base", capture_base);
  for (benchmark::internal::Benchmark *b : {ours, base}) {
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
    if (smoke()) b->Iterations(2);
  }
}

const int registered = (register_pair(), 0);

}  // namespace
