// Snapped pictures and movie frames: read the window back and write it as a
// binary PPM file, top row first.
#include "capture/capture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/app.h"

int picture_count = 1;
int pcount = 0;
int snaps_requested = 0;

namespace {

// A picture laid out as its file holds it: the header, then the rows top
// first, so that one fwrite writes it all. The buffer is kept from one
// picture to the next; a movie would otherwise fault in fresh pages per frame.
struct PpmImage {
  std::unique_ptr<unsigned char[]> bytes;
  size_t capacity = 0;
  size_t length = 0;      // header and pixels
  size_t header_len = 0;
  int width = 0, height = 0;
  const unsigned char *pixels() const { return bytes.get() + header_len; }
};

// The movie frame read just before the swap, waiting for generateMovie().
struct HeldFrame {
  bool grabbed = false;
  bool held = false;  // false when the picture could not be allocated
  PpmImage image;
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

// Reads the window's pixels tightly packed. OpenGL hands the rows bottom
// first; with top_first each row is read straight into its place in the file
// order, which costs less than reversing them afterwards.
void read_pixels(unsigned char *dst, int color, int width, int height, bool top_first) {
  GLint saved[6];
  for (int i = 0; i < 6; i++) glGetIntegerv(pack_settings[i], &saved[i]);
  for (int i = 0; i < 5; i++) glPixelStorei(pack_settings[i], 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLenum format = color ? GL_RGB : GL_LUMINANCE;
  if (!top_first) {
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, dst);
  } else {
    size_t row_bytes = size_t(width) * bytes_per_pixel(color);
    for (int y = 0; y < height; y++)
      glReadPixels(0, height - 1 - y, width, 1, format, GL_UNSIGNED_BYTE, dst + size_t(y) * row_bytes);
  }
  for (int i = 0; i < 6; i++) glPixelStorei(pack_settings[i], saved[i]);
}

bool ensure_capacity(PpmImage &img, size_t bytes) {
  if (img.capacity >= bytes) return true;
  img.bytes.reset(new (std::nothrow) unsigned char[bytes]);
  img.capacity = img.bytes ? bytes : 0;
  return bool(img.bytes);
}

// The window's pixels with their header, top row first; false when they cannot be held.
bool read_image(PpmImage &img, int color, int width, int height) {
  if (width < 0 || height < 0) return false;
  char header[48];
  int header_len = snprintf(header, sizeof header, "%s%d %d\n255\n", color ? "P6\n" : "P5\n", width, height);
  size_t row_bytes = size_t(width) * bytes_per_pixel(color);
  if (height > 0 && row_bytes > (SIZE_MAX - size_t(header_len)) / size_t(height)) return false;
  size_t length = size_t(header_len) + row_bytes * size_t(height);
  if (!ensure_capacity(img, length)) return false;
  memcpy(img.bytes.get(), header, size_t(header_len));
  img.header_len = size_t(header_len);
  img.length = length;
  img.width = width;
  img.height = height;
  read_pixels(img.bytes.get() + header_len, color, width, height, true);
  return true;
}

int write_image(const char *path, const PpmImage &img) {
  FILE *f = fopen(path, "wb");
  if (!f) return 2;
  bool ok = fwrite(img.bytes.get(), 1, img.length, f) == img.length;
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
  if (pixels) read_pixels(pixels.get(), color, width, height, false);
  return pixels;
}

int generatePPM(const char *path, int color, int width, int height) {
  PpmImage img;
  if (!read_image(img, color, width, height)) return 1;
  return write_image(path, img);
}

void grabMovieFrame() {
  ReadBufferChoice where_drawn{drawn_buffer()};
  HeldFrame &f = held_movie_frame;
  f.held = read_image(f.image, 1, WindowSizeX, WindowSizeY);
  f.grabbed = true;
}

// A failed picture is skipped without a word; its number is used up all the same.
void generateMovie() {
  std::string name = picture_name(pcount++);
  HeldFrame &f = held_movie_frame;
  if (!f.grabbed) {
    write_displayed_frame(name);
    return;
  }
  if (f.held) write_image(name.c_str(), f.image);
  f.grabbed = false;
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
