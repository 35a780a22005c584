// The picture reader over the input bytes, as a PNM file (P2, P3, P5, P6)
// or, when they begin like a compressed file, as a compressed picture; then
// the texture build of the picture read.
#include <cstring>

#include "harness.h"
#include "image/image.h"
#include "scene/scene.h"

namespace {

// Other bytes would go to the external converter, a process per input.
const char *picture_name(const uint8_t *data, size_t size) {
  if (size >= 2 && data[0] == 'e' && data[1] == 'b') return "in.kpx";
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6') return "in.ppm";
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_init();
  fuzz_open_window();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *name = picture_name(data, size);
  if (!name) return 0;
  const char *path = fuzz_write_input(name, data, size);
  fuzz_run([path] {
    if (QZimage_for_quad(path)) QZbuild_image_textures(nullptr, "QZ3D Warning");
  });
  fuzz_release_gl_objects();
  image_reset();
  scene_reset();
  return 0;
}
