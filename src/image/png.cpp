// PNG writing, for pictures that leave the viewer inside other files.
#include <GL/gl.h>
#include <zlib.h>

#include <cstdint>

#include "image/image.h"

namespace {

void put_u32(std::string &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
}

void put_chunk(std::string &out, const char type[4], const std::string &data) {
  put_u32(out, uint32_t(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  put_u32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

}  // namespace

std::vector<unsigned char> image_texels_rgba(const Image *im) {
  if (im->texture <= 0 || im->cols <= 0 || im->rows <= 0) return {};
  std::vector<unsigned char> texels(size_t(im->cols) * size_t(im->rows) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, GLuint(im->texture));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

std::string png_encode_rgba(const unsigned char *rgba, int width, int height) {
  // Each row is led by filter type 0 (none).
  std::string raw;
  raw.reserve(size_t(height) * (size_t(width) * 4 + 1));
  for (int y = 0; y < height; y++) {
    raw.push_back(0);
    raw.append(reinterpret_cast<const char *>(rgba) + size_t(y) * size_t(width) * 4, size_t(width) * 4);
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef *>(packed.data()), &packed_size, reinterpret_cast<const Bytef *>(raw.data()),
            uLong(raw.size()), Z_BEST_COMPRESSION);
  packed.resize(packed_size);

  std::string header;
  put_u32(header, uint32_t(width));
  put_u32(header, uint32_t(height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}
