#include "harness.h"

#include <GL/gl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "image/image.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

std::string scratch;      // the inputs' folder
char started_in[PATH_MAX];  // libFuzzer's own paths are relative to it

// The inputs written there go with the folder when the fuzzer ends.
void remove_scratch() {
  std::string cmd = "rm -rf '" + scratch + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", scratch.c_str());
}

}  // namespace

void fuzz_init() {
  if (!getenv("QZ_FUZZ_OUTPUT") && !freopen("/dev/null", "w", stdout)) abort();
  // tmpfs when there is one: every input is written there once per run.
  const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  scratch = std::string(base) + "/qz3d-fuzz-XXXXXX";
  if (!mkdtemp(scratch.data()) || !getcwd(started_in, sizeof started_in)) abort();
  atexit(remove_scratch);
}

const char *fuzz_write_input(const char *name, const uint8_t *data, size_t size) {
  static std::string path;
  path = scratch + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
  return path.c_str();
}

void fuzz_enter_scratch(bool in) {
  if (chdir(in ? scratch.c_str() : started_in) != 0) abort();
}

void fuzz_open_window() {
  // Frames of a few pixels gain nothing from the software rasteriser's
  // threads, and handing each one over to them costs more than drawing.
  setenv("LP_NUM_THREADS", "0", 0);
  platform_use_offscreen(true);
  WindowSizeX = 64;
  WindowSizeY = 40;
  QZinitWindow(WindowSizeX, WindowSizeY, 0, nullptr);
  QZinitLighting();
}

void fuzz_release_gl_objects() {
  QZ3D_End_Batch();
  GLint open_list = 0;
  glGetIntegerv(GL_LIST_INDEX, &open_list);
  if (open_list) glEndList();
  for (Image *im = QZimage_list; im; im = im->next) {
    GLuint name = GLuint(im->texture);
    if (glIsTexture(name)) glDeleteTextures(1, &name);
  }
  glDeleteLists(1, GLsizei(N_Types));
  while (glGetError() != GL_NO_ERROR) {
  }
}
