// Snapped pictures and movie frames: read the window back and write it as a
// binary PPM file, top row first.
#include "capture/capture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

#include "app/app.h"

int picture_count = 1;
int pcount = 0;
int snaps_requested = 0;

namespace {

// The movie frame read just before the swap, waiting for generateMovie().
struct HeldFrame {
  bool grabbed = false;
  std::unique_ptr<unsigned char[]> pixels;  // null when it could not be allocated
  int width = 0, height = 0;
};
HeldFrame held_movie_frame;

}  // namespace

void capture_reset() {
  picture_count = 1;
  pcount = 0;
  snaps_requested = 0;
  held_movie_frame = HeldFrame();
}

namespace {

const GLenum pack_settings[6] = {GL_PACK_SWAP_BYTES,  GL_PACK_LSB_FIRST,   GL_PACK_ROW_LENGTH,
                                 GL_PACK_SKIP_ROWS,   GL_PACK_SKIP_PIXELS, GL_PACK_ALIGNMENT};

size_t bytes_per_pixel(int color) { return color ? 3 : 1; }

// "picture%5d.ppm" with the padding spaces turned into zeros: picture00042.ppm.
std::string picture_name(int number) {
  char digits[16];
  snprintf(digits, sizeof digits, "%5d", number);
  std::string text = digits;
  std::replace(text.begin(), text.end(), ' ', '0');
  return "picture" + text + ".ppm";
}

// OpenGL hands the rows bottom first; the file wants the top row first.
void flip_rows(unsigned char *pixels, size_t row_bytes, int height) {
  for (int top = 0, bottom = height - 1; top < bottom; top++, bottom--) {
    unsigned char *a = pixels + size_t(top) * row_bytes;
    std::swap_ranges(a, a + row_bytes, pixels + size_t(bottom) * row_bytes);
  }
}

// Writes pixels (rows bottom first, reordered in place) with its header.
int write_ppm(const char *path, int color, int width, int height, unsigned char *pixels) {
  FILE *f = fopen(path, "wb");
  if (!f) return 2;
  size_t row_bytes = size_t(width) * bytes_per_pixel(color);
  flip_rows(pixels, row_bytes, height);
  char header[48];
  int header_len = snprintf(header, sizeof header, "%s%d %d\n255\n", color ? "P6\n" : "P5\n", width, height);
  size_t pixel_bytes = row_bytes * size_t(height);
  bool ok = fwrite(header, 1, size_t(header_len), f) == size_t(header_len) &&
            fwrite(pixels, 1, pixel_bytes, f) == pixel_bytes;
  ok = fclose(f) == 0 && ok;
  return ok ? 0 : 2;
}

// Selects the buffer pictures are read from for as long as it lives.
struct ReadBufferChoice {
  GLint saved = 0;
  explicit ReadBufferChoice(GLenum buffer) {
    glGetIntegerv(GL_READ_BUFFER, &saved);
    glReadBuffer(buffer);
  }
  ~ReadBufferChoice() { glReadBuffer(GLenum(saved)); }
};

// Between frames the frame last drawn is the one on show, in the front buffer
// (the back buffer's content is undefined after a swap).
void write_displayed_frame(const std::string &name) {
  ReadBufferChoice front(GL_FRONT);
  generatePPM(name.c_str(), 1, WindowSizeX, WindowSizeY);
}

// The buffer the frame is being drawn into; it holds the frame until the swap.
GLenum drawn_buffer() {
  GLint drawn = 0;
  glGetIntegerv(GL_DRAW_BUFFER, &drawn);
  return GLenum(drawn);
}

}  // namespace

std::unique_ptr<unsigned char[]> grabPixels(int color, int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  size_t bytes = size_t(width) * size_t(height) * bytes_per_pixel(color);
  std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[bytes]);
  if (!pixels) return nullptr;
  GLint saved[6];
  for (int i = 0; i < 6; i++) glGetIntegerv(pack_settings[i], &saved[i]);
  for (int i = 0; i < 5; i++) glPixelStorei(pack_settings[i], 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, color ? GL_RGB : GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels.get());
  for (int i = 0; i < 6; i++) glPixelStorei(pack_settings[i], saved[i]);
  return pixels;
}

int generatePPM(const char *path, int color, int width, int height) {
  std::unique_ptr<unsigned char[]> pixels = grabPixels(color, width, height);
  if (!pixels) return 1;
  return write_ppm(path, color, width, height, pixels.get());
}

void grabMovieFrame() {
  ReadBufferChoice where_drawn{drawn_buffer()};
  held_movie_frame.pixels = grabPixels(1, WindowSizeX, WindowSizeY);
  held_movie_frame.width = WindowSizeX;
  held_movie_frame.height = WindowSizeY;
  held_movie_frame.grabbed = true;
}

// A failed picture is skipped without a word; its number is used up all the same.
void generateMovie() {
  std::string name = picture_name(pcount++);
  if (!held_movie_frame.grabbed) {
    write_displayed_frame(name);
    return;
  }
  HeldFrame &f = held_movie_frame;
  if (f.pixels) write_ppm(name.c_str(), 1, f.width, f.height, f.pixels.get());
  f = HeldFrame();
}

// Not read at once: between frames no buffer reliably holds the frame shown.
void snapPicture() { snaps_requested++; }

// A picture that fails is reported all the same; its number is used up.
void writeRequestedSnaps() {
  if (snaps_requested == 0) return;
  ReadBufferChoice where_drawn{drawn_buffer()};
  for (; snaps_requested > 0; snaps_requested--) {
    std::string name = picture_name(picture_count++);
    generatePPM(name.c_str(), 1, WindowSizeX, WindowSizeY);
    printf("Snapped picture to '%s'\n", name.c_str());
  }
}
