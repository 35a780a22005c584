// A whole script from the input bytes: the start-up read pass and a few
// frames, in one process and one offscreen window for every input. The
// viewer's state is reset between inputs, all but the window.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "harness.h"
#include "input/streams.h"
#include "render/render.h"
#include "script/script.h"
#include "view/view.h"

#ifndef QZ_FUZZ_FIXTURES
#error "QZ_FUZZ_FIXTURES names the folder of the scripts that includes may name"
#endif

namespace {

constexpr int QZ_FUZZ_FRAMES = 4;

// The fixtures' files beside the input, so that includes and pictures of the
// seed scripts are found.
void copy_fixtures() {
  for (const char *name : {"include_more.dat", "include_main.dat", "shapes.dat"}) {
    std::string from = std::string(QZ_FUZZ_FIXTURES) + "/" + name;
    FILE *in = fopen(from.c_str(), "rb");
    if (!in) abort();
    std::string text;
    for (int c; (c = getc(in)) != EOF;) text += char(c);
    fclose(in);
    fuzz_write_input(name, reinterpret_cast<const uint8_t *>(text.data()), text.size());
  }
  static const uint8_t picture[] = "P3 2 2 255\n255 0 0  0 255 0\n0 0 255  255 255 255\n";
  fuzz_write_input("quadrants.ppm", picture, sizeof picture - 1);
}

// Start-up as a headless run with a fixed frame period, the window aside.
// The name tables are empty already: scene_reset empties them.
void start_up() {
  WindowSizeX = 64;
  WindowSizeY = 40;
  QZ_fixed_period = 0.5f;
  frame_period = QZ_fixed_period;
  frame_rate = 1.0f / (frame_period + 1e-6f);
  QZinitLighting();
  glViewport(0, 0, WindowSizeX, WindowSizeY);
  ViewAngle = 3.14159f;
  displayvars.start = int(platform_time());
  MoveMode = 4;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_init();
  copy_fixtures();
  fuzz_open_window();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_write_input("in.dat", data, size);
  fuzz_enter_scratch(true);
  fuzz_run([] {
    start_up();
    read_new_stream(new_file_stream("in.dat"));
    for (int frame = 0; frame < QZ_FUZZ_FRAMES; frame++) {
      DisplayFunct();
      QZ_PumpMessages();
    }
  });
  fuzz_release_gl_objects();
  reset_all_but_platform();
  fuzz_enter_scratch(false);
  return 0;
}

// A script that ends the program in the middle of a pass leaves that pass's
// records unreferenced, as the real program leaves them at its exit; they are
// not leaks of a running viewer. Memory that grows run after run still ends
// the fuzzer through its RSS limit.
extern "C" int __lsan_is_turned_off() { return 1; }
