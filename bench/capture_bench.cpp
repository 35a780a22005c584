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
#include "bench_scene.h"
#include "bench_window.h"
#include "capture/capture.h"
#include "platform/platform.h"
#include "render/render.h"

namespace {

// A smoke run only shows that the pair works: a tiny picture, not the real one.
bool smoke() {
  const char *s = getenv("QZ_BENCH_SMOKE");
  return s && s[0] == '1';
}
const int width = smoke() ? 8 : 800, height = smoke() ? 5 : 500;

// One window for the whole program, drawn once, and a scratch directory to write into.
void prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  if (chdir(bench_dir().c_str()) != 0) abort();
  open_window_once(width, height);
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

// Named exactly as the pair: options that add to the name (iterations, real
// time) are left out; real time is reported all the same.
void register_pair() {
  benchmark::RegisterBenchmark("capture:ours", capture_ours)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("capture:base", capture_base)->Unit(benchmark::kMicrosecond);
}

const int registered = (register_pair(), 0);

}  // namespace
