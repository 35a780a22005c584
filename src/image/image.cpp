// Picture files: PNM read directly, compressed pictures decoded in memory, and
// any other format converted by anytopnm through a pipe.
#include "image/image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/settings.h"
#include "input/kpx.h"
#include "input/streams.h"
#include "platform/platform.h"

extern char **environ;

Image *QZimage_list = nullptr;
Image *qz_lastimage = nullptr;
int TextureNumber = 0;

int texture_side(int size) {
  int side = 32;
  while (side < size && side < QZ_MAX_TEXTURE_SIDE) side *= 2;
  return side;
}

const unsigned char *image_pixel(const Image *im, int row, int col) {
  long read_row = long(im->read_height) * row / im->height;
  long read_col = long(im->read_width) * col / im->width;
  return im->pixels + (read_row * im->read_width + read_col) * 3;
}

namespace {

// Bytes of a picture: an open file or pipe, or a buffer in memory (a
// decompressed file, or the pixel data of a file or pipe once held).
struct PictureBytes {
  FILE *fp = nullptr;
  const unsigned char *data = nullptr;
  long size = 0, pos = 0;
  std::vector<unsigned char> held;
  int next() { return fp ? getc(fp) : pos < size ? data[pos++] : EOF; }
  void back(int c) {
    if (c == EOF) return;
    if (fp)
      ungetc(c, fp);
    else
      pos--;
  }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Digits from c on; values past any valid sample or side saturate.
long read_digits(PictureBytes &in, int c) {
  long v = 0;
  for (; is_digit(c); c = in.next())
    if (v < 1000000000L) v = v * 10 + (c - '0');
  in.back(c);
  return v;
}

// A header number after whitespace and '#' comment lines; -1 when none.
long header_number(PictureBytes &in) {
  int c;
  for (;;) {
    do c = in.next();
    while (is_space(c));
    if (c != '#') break;
    do c = in.next();
    while (c != EOF && c != '\n');
  }
  if (!is_digit(c)) {
    in.back(c);
    return -1;
  }
  return read_digits(in, c);
}

struct Header {
  long width = -1, height = -1, maxval = -1;
};

// Width, height and maximum sample; the rest of the last line is skipped.
bool read_header(PictureBytes &in, Header &h) {
  h.width = header_number(in);
  h.height = header_number(in);
  h.maxval = header_number(in);
  int c;
  do c = in.next();
  while (c != EOF && c != '\n');
  return h.width >= 1 && h.height >= 1 && h.maxval >= 1 && h.maxval <= 65535;
}

// A decimal sample after whitespace; false at the end of the data.
bool read_decimal(PictureBytes &in, int *value) {
  int c;
  do c = in.next();
  while (is_space(c));
  if (!is_digit(c)) return false;
  *value = static_cast<int>(read_digits(in, c));
  return true;
}

bool is_pnm_magic(int p, int digit) { return p == 'P' && digit >= '1' && digit <= '6'; }

bool is_raw(int digit) { return digit == '5' || digit == '6'; }

// The fewest bytes that hold every sample: one each when raw, a digit and a
// separator each (the last without) when decimal.
long least_data_bytes(const Header &h, int digit) {
  long samples = h.width * h.height * (digit == '3' || digit == '6' ? 3 : 1);
  return is_raw(digit) ? samples : 2 * samples - 1;
}

// Moves what is left of a file or pipe into memory in bounded steps, at most
// limit bytes, so that memory follows the data really there.
void hold_rest(PictureBytes &in, long limit) {
  if (!in.fp) return;
  unsigned char chunk[1 << 16];
  for (long room = limit; room > 0;) {
    size_t got = fread(chunk, 1, std::min<long>(room, sizeof chunk), in.fp);
    if (got == 0) break;
    in.held.insert(in.held.end(), chunk, chunk + got);
    room -= long(got);
  }
  in.fp = nullptr;
  in.data = in.held.data();
  in.size = long(in.held.size());
  in.pos = 0;
}

// Whether the data after the header can hold every sample of the picture.
bool data_can_fill(PictureBytes &in, const Header &h, int digit) {
  long need = least_data_bytes(h, digit);
  hold_rest(in, is_raw(digit) ? need : LONG_MAX);
  return in.size - in.pos >= need;
}

void free_image(Image *im) {
  delete[] im->pixels;
  free(im->name);
  delete im;
}

// Holds a picture being read; an end of the program in the middle releases it.
using HeldImage = std::unique_ptr<Image, decltype(&free_image)>;

Image *new_image(const char *name, const Header &h) {
  Image *im = new Image;
  im->name = strdup(name);
  im->width = im->read_width = static_cast<int>(h.width);
  im->height = im->read_height = static_cast<int>(h.height);
  im->pixels = new unsigned char[h.width * h.height * 3]();
  im->rows = texture_side(im->height);
  im->cols = texture_side(im->width);
  im->texturesize = im->rows * im->cols;
  im->texture = TextureNumber++;
  return im;
}

[[noreturn]] void buffer_too_small() {
  printf("Image Buffer too small.\n");
  platform_exit(1);
}

// Samples in the format of digit (2, 3, 5 or 6), kept in their low 8 bits,
// which are all the texture takes. Decimal data that end early
// (their length was checked, their numbers not) leave the remaining samples at
// the last values read; with strict set (compressed pictures) they end the
// program.
void read_pixels(PictureBytes &in, Image &im, int digit, bool strict) {
  const int per_pixel = digit == 3 || digit == 6 ? 3 : 1;
  const bool decimal = digit == 2 || digit == 3;
  int last[3] = {0, 0, 0};
  bool ended = false;
  long count = long(im.width) * im.height;
  for (long p = 0; p < count; p++) {
    unsigned char *px = im.pixels + p * 3;
    for (int ch = 0; ch < per_pixel; ch++) {
      if (!ended) {
        int v;
        if (decimal) {
          ended = !read_decimal(in, &v);
          if (ended && strict) buffer_too_small();
        } else {
          v = in.next();
          ended = v == EOF;
        }
        if (!ended) last[ch] = v;
      }
      px[ch] = static_cast<unsigned char>(last[ch] & 0xff);
    }
    if (per_pixel == 1) px[1] = px[2] = px[0];
  }
}

// Textures must be square with an even side: other pictures become the
// smallest power-of-two square holding them (at most the largest texture
// side), by nearest sampling. Only the sides change: image_pixel maps the
// square onto the pixels read, so memory stays that of the picture.
void resample(Image &im) {
  if (im.height == im.width && im.height % 2 == 0) return;
  int side = im.width > im.height ? im.width : im.height;
  int f = 2;
  while (f < side && f < QZ_MAX_TEXTURE_SIDE) f *= 2;
  im.width = im.height = im.rows = im.cols = f;
  im.texturesize = f * f;
}

Image *finish_image(Image *im) {
  resample(*im);
  if (QZverbose > 0) printf("\n");
  im->next = QZimage_list;
  QZimage_list = im;
  return im;
}

Image *find_image(const char *name, int *had) {
  for (Image *im = QZimage_list; im; im = im->next)
    if (strcmp(im->name, name) == 0) {
      *had = 1;
      return im;
    }
  *had = 0;
  return nullptr;
}

Image *conversion_failed(const char *name) {
  printf("ERROR: Could not read or convert '%s'.\n", name);
  return nullptr;
}

Image *bad_header(const char *name) {
  printf("ERROR: Bad image header in '%s'.\n", name);
  return nullptr;
}

// ======================================================================
// The converter
// ======================================================================

// anytopnm started with the file name as its one argument, no shell between;
// its standard output comes back through a pipe, its input and messages are
// kept off the viewer's console.
struct Converter {
  pid_t pid = -1;
  FILE *out = nullptr;
};

bool start_converter(const char *name, Converter &conv) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "anytopnm";
  char *argv[] = {program, const_cast<char *>(name), nullptr};
  int failed = posix_spawnp(&conv.pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed) {
    close(fds[0]);
    return false;
  }
  conv.out = fdopen(fds[0], "rb");
  if (!conv.out) close(fds[0]);
  return conv.out != nullptr;
}

// Closing the pipe first lets a converter with output left over end.
void stop_converter(Converter &conv) {
  if (conv.out) fclose(conv.out);
  conv.out = nullptr;
  if (conv.pid > 0) waitpid(conv.pid, nullptr, 0);
  conv.pid = -1;
}

}  // namespace

// ======================================================================
// Reading pictures
// ======================================================================

Image *QZread_any_image_file_resizable(const char *name, int *had) {
  if (Image *known = find_image(name, had)) return known;
  if (is_compressed_name(name)) return QZread_any_image_file_KPX(name, had);
  FILE *f = fopen(name, "rb");
  if (!f) {
    printf("ERROR: Could not open '%s'.\n", name);
    platform_exit(1);
  }
  if (QZverbose > 0) printf("READING IMAGE %s\n", name);
  Converter conv;
  PictureBytes in;
  in.fp = f;
  int p = in.next(), digit = in.next();
  if (!is_pnm_magic(p, digit)) {
    fclose(f);
    if (!start_converter(name, conv)) return conversion_failed(name);
    in.fp = conv.out;
    p = in.next();
    digit = in.next();
    if (!is_pnm_magic(p, digit)) {
      stop_converter(conv);
      return conversion_failed(name);
    }
  }
  Image *im = nullptr;
  Header h;
  if (digit == '1' || digit == '4')
    printf("ERROR: Bad PBM image file '%s'.\n", name);
  else if (!read_header(in, h))
    bad_header(name);
  else if (h.width > QZ_IMAGE_PIXELS / h.height)
    printf("Image too large.\n");
  else if (!data_can_fill(in, h, digit))
    printf("ERROR: Image data too short in '%s'.\n", name);
  else {
    im = new_image(name, h);
    read_pixels(in, *im, digit - '0', false);
  }
  if (conv.out)
    stop_converter(conv);
  else
    fclose(f);
  return im ? finish_image(im) : nullptr;
}

namespace {

// Data too short for the picture end the program before its pixels are
// allocated; decimal data this short would run past their end when read.
void check_data_length(PictureBytes &in, const Header &h, int digit) {
  if (data_can_fill(in, h, digit)) return;
  if (!is_raw(digit)) buffer_too_small();
  printf("Image Buffer too small. %d<%d\n", static_cast<int>(in.size),
         static_cast<int>(in.pos + least_data_bytes(h, digit)));
  platform_exit(1);
}

Image *read_pnm_from_memory(const char *name, PictureBytes &in) {
  int p = in.next(), digit = in.next();
  if (!is_pnm_magic(p, digit)) return conversion_failed(name);
  if (digit == '1' || digit == '4') {
    printf("ERROR: Bad PBM image file '%s'.\n", name);
    return nullptr;
  }
  Header h;
  if (!read_header(in, h)) return bad_header(name);
  if (h.width > QZ_KPX_IMAGE_PIXELS / h.height) {
    printf("Image too large.\n");
    platform_exit(1);
  }
  check_data_length(in, h, digit);
  HeldImage im(new_image(name, h), free_image);
  read_pixels(in, *im, digit - '0', true);
  return im.release();
}

}  // namespace

Image *QZread_any_image_file_KPX(const char *name, int *had) {
  if (Image *known = find_image(name, had)) return known;
  unsigned char *data = nullptr;
  long size = 0;
  if (QZKpx_Decompress_File2Buffer(name, &data, &size) != 1) platform_exit(1);
  std::unique_ptr<unsigned char[]> held(data);  // released on an end of the program too
  if (QZverbose > 0) printf("READING IMAGE %s\n", name);
  PictureBytes in;
  in.data = data;
  in.size = size;
  Image *im = read_pnm_from_memory(name, in);
  return im ? finish_image(im) : nullptr;
}

void image_keep_up_to(Image *kept, int count) {
  while (QZimage_list && QZimage_list != kept) {
    Image *im = QZimage_list;
    QZimage_list = im->next;
    if (!im->pixels) {  // its texture was built
      GLuint name = static_cast<GLuint>(im->texture);
      glDeleteTextures(1, &name);
    }
    free_image(im);
  }
  TextureNumber = count;
}

void image_reset() {
  while (Image *im = QZimage_list) {
    QZimage_list = im->next;
    free_image(im);
  }
  qz_lastimage = nullptr;
  TextureNumber = 0;
}
