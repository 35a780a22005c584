// Snapped pictures and movie frames: read the window back and write it as a
// binary PPM file, top row first; and the same frames as a YUV4MPEG2 video.
#include "capture/capture.h"

#include <GL/gl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "core/settings.h"

int picture_count = 1;
int pcount = 0;
int snaps_requested = 0;
VideoStream QZ_video;
int QZ_console_fd = -1;

namespace {

// A picture laid out as its file holds it: the header, then the rows top
// first, so that one fwrite writes it all. The buffer is kept from one
// picture to the next; a movie would otherwise fault in fresh pages per frame.
struct PpmImage {
  std::unique_ptr<unsigned char[]> bytes;
  size_t capacity = 0;
  size_t length = 0;  // header and pixels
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

std::vector<NamedSnapshot> snapshots_asked, snapshots_written;

}  // namespace

void capture_reset() {
  picture_count = 1;
  pcount = 0;
  snaps_requested = 0;
  held_movie_frame = HeldFrame();
  snapshots_asked.clear();
  snapshots_written.clear();
  if (QZ_video.file) fclose(QZ_video.file);
  QZ_video = VideoStream();
  if (QZ_console_fd >= 0) {
    fflush(stdout);
    dup2(QZ_console_fd, 1);
    close(QZ_console_fd);
    QZ_console_fd = -1;
  }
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

// Five digits, or more without a leading zero: what picture_name() gives a
// number from 0 up.
bool is_picture_number(std::string_view digits) {
  if (digits.size() < 5 || (digits.size() > 5 && digits[0] == '0')) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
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

// ---- Video ----

// 1/period as num/den: the smallest denominator up to 1000 that gives it to
// within the float's precision (0.04 -> 25:1, 0.03 -> 100:3), else microseconds.
void video_frame_rate(float period, int *num, int *den) {
  *num = 25, *den = 1;
  if (period <= 0) return;
  double rate = 1.0 / double(period);
  for (int d = 1; d <= 1000; d++) {
    double n = std::round(rate * d);
    if (std::fabs(n / d - rate) <= 1e-6 * rate) {
      *num = int(n), *den = d;
      return;
    }
  }
  *num = int(std::lround(1e6 / double(period))), *den = 1000000;
}

bool write_video_header(const PpmImage &img) {
  QZ_video.width = img.width + (img.width & 1);
  QZ_video.height = img.height + (img.height & 1);
  int num = 0, den = 0;
  video_frame_rate(QZ_fixed_period, &num, &den);
  return fprintf(QZ_video.file, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", QZ_video.width, QZ_video.height, num,
                 den) > 0;
}

// The picture's pixel nearest to (x, y): the padding row or column repeats
// the edge, and a frame of another size than the stream's is cut or extended.
const unsigned char *video_sample(const PpmImage &img, int x, int y) {
  static const unsigned char black[3] = {0, 0, 0};
  if (img.width == 0 || img.height == 0) return black;
  return img.pixels() +
         3 * (size_t(std::min(y, img.height - 1)) * size_t(img.width) + size_t(std::min(x, img.width - 1)));
}

// BT.601 in the limited range (16-235 luma, 16-240 chroma), in 8-bit fixed point.
unsigned char luma(int r, int g, int b) { return (unsigned char)(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
unsigned char chroma_u(int r, int g, int b) { return (unsigned char)(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
unsigned char chroma_v(int r, int g, int b) { return (unsigned char)(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

// Fills QZ_video.frame with "FRAME\n" and the Y, U and V planes; each chroma
// sample is taken from the mean of its 2x2 block (centred siting).
void convert_frame(const PpmImage &img) {
  static const char marker[] = "FRAME\n";
  const int w = QZ_video.width, h = QZ_video.height;
  const size_t luma_bytes = size_t(w) * size_t(h), chroma_bytes = luma_bytes / 4, start = sizeof marker - 1;
  std::vector<unsigned char> &out = QZ_video.frame;
  out.resize(start + luma_bytes + 2 * chroma_bytes);
  memcpy(out.data(), marker, start);
  unsigned char *y_plane = out.data() + start, *u_plane = y_plane + luma_bytes, *v_plane = u_plane + chroma_bytes;
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      int sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; k++) {
        const unsigned char *p = video_sample(img, x + (k & 1), y + (k >> 1));
        y_plane[size_t(y + (k >> 1)) * size_t(w) + size_t(x + (k & 1))] = luma(p[0], p[1], p[2]);
        for (int c = 0; c < 3; c++) sum[c] += p[c];
      }
      size_t i = size_t(y / 2) * size_t(w / 2) + size_t(x / 2);
      int r = (sum[0] + 2) / 4, g = (sum[1] + 2) / 4, b = (sum[2] + 2) / 4;
      u_plane[i] = chroma_u(r, g, b);
      v_plane[i] = chroma_v(r, g, b);
    }
  }
}

// A stream that cannot be written any more is closed with one line.
void append_video_frame(const PpmImage &img) {
  bool ok = QZ_video.width > 0 || write_video_header(img);
  if (ok) {
    convert_frame(img);
    ok = fwrite(QZ_video.frame.data(), 1, QZ_video.frame.size(), QZ_video.file) == QZ_video.frame.size();
  }
  if (ok) return;
  printf("Error: Cannot write the video; it ends here.\n");
  fclose(QZ_video.file);
  QZ_video.file = nullptr;
}

bool write_bytes(const char *path, const unsigned char *bytes, size_t length) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes, 1, length, f) == length;
  return fclose(f) == 0 && ok;
}

int write_image(const char *path, const PpmImage &img) {
  return write_bytes(path, img.bytes.get(), img.length) ? 0 : 2;
}

// ---- PNG ----

void put_be32(std::vector<unsigned char> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((unsigned char)(v >> shift));
}

void put_chunk(std::vector<unsigned char> &out, const char *type, const unsigned char *data, size_t length) {
  put_be32(out, uint32_t(length));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  put_be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

std::vector<unsigned char> png_encode(const unsigned char *pixels, int width, int height, int channels) {
  size_t row_bytes = size_t(width) * size_t(channels);
  std::vector<unsigned char> rows;  // each row after its filter byte (0: none)
  rows.reserve((row_bytes + 1) * size_t(height));
  for (int y = 0; y < height; y++) {
    rows.push_back(0);
    const unsigned char *row = pixels + size_t(y) * row_bytes;
    rows.insert(rows.end(), row, row + row_bytes);
  }
  uLongf packed_size = compressBound(uLong(rows.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> out(signature, signature + 8);
  std::vector<unsigned char> header;
  put_be32(header, uint32_t(width));
  put_be32(header, uint32_t(height));
  // 8 bits, RGB (2) or RGBA (6), deflate, no filter choice, no interlace
  header.insert(header.end(), {8, (unsigned char)(channels == 4 ? 6 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", header.data(), header.size());
  put_chunk(out, "IDAT", packed.data(), packed_size);
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

namespace {

bool write_named_picture(const std::string &file) {
  PpmImage img;
  if (!read_image(img, 1, WindowSizeX, WindowSizeY)) return false;
  if (!is_png_name(file)) return write_bytes(file.c_str(), img.bytes.get(), img.length);
  std::vector<unsigned char> png = png_encode(img.pixels(), img.width, img.height, 3);
  return !png.empty() && write_bytes(file.c_str(), png.data(), png.size());
}

void write_named_snapshots() {
  for (NamedSnapshot &shot : snapshots_asked) {
    shot.written = write_named_picture(shot.file);
    shot.time = Tnow;
    if (shot.written)
      printf("Snapped picture to '%s'\n", shot.file.c_str());
    else
      printf("Error: Cannot write picture '%s'.\n", shot.file.c_str());
    snapshots_written.push_back(std::move(shot));
  }
  snapshots_asked.clear();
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

bool frameCaptureOn() { return makemovie || QZ_video.file; }

void videoMoveConsoleToStderr() {
  fflush(stdout);
  QZ_console_fd = dup(1);
  dup2(2, 1);
}

bool openVideo(const char *path) {
  if (strcmp(path, "-") != 0) {
    QZ_video.file = fopen(path, "wb");
  } else if (QZ_console_fd >= 0) {
    int fd = dup(QZ_console_fd);
    QZ_video.file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!QZ_video.file && fd >= 0) close(fd);
  }
  return QZ_video.file != nullptr;
}

// Leaves the held frame to generateMovie(), which the frame driver calls next.
void generateVideoFrame() {
  if (!QZ_video.file) return;
  HeldFrame &f = held_movie_frame;
  if (!f.grabbed) {
    ReadBufferChoice front(GL_FRONT);
    f.held = read_image(f.image, 1, WindowSizeX, WindowSizeY);
  }
  if (f.held) append_video_frame(f.image);
}

// Not read at once: between frames no buffer reliably holds the frame shown.
bool is_picture_name(const char *name) {
  std::string_view n = name, prefix = "picture", suffix = ".ppm";
  if (n.size() < prefix.size() + suffix.size() || !n.starts_with(prefix) || !n.ends_with(suffix)) return false;
  return is_picture_number(n.substr(prefix.size(), n.size() - prefix.size() - suffix.size()));
}

void snapPicture() { snaps_requested++; }

// A picture that fails is reported all the same; its number is used up.
void writeRequestedSnaps() {
  if (snaps_requested == 0 && snapshots_asked.empty()) return;
  ReadBufferChoice where_drawn{drawn_buffer()};
  write_named_snapshots();
  for (; snaps_requested > 0; snaps_requested--) {
    std::string name = picture_name(picture_count++);
    generatePPM(name.c_str(), 1, WindowSizeX, WindowSizeY);
    printf("Snapped picture to '%s'\n", name.c_str());
  }
}

void request_named_snapshot(const std::string &file, int tag) { snapshots_asked.push_back({file, tag}); }

std::vector<NamedSnapshot> take_written_snapshots() { return std::exchange(snapshots_written, {}); }

bool named_snapshots_waiting() { return !snapshots_asked.empty() || !snapshots_written.empty(); }

namespace {

bool ends_in(const std::string &file, std::string_view extension) {
  if (file.size() < extension.size()) return false;
  std::string end = file.substr(file.size() - extension.size());
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return end == extension;
}

}  // namespace

bool is_png_name(const std::string &file) { return ends_in(file, ".png"); }

bool is_named_picture_name(const std::string &file) { return ends_in(file, ".ppm") || is_png_name(file); }
