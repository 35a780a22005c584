// The texels of pictures, for scenes exported with their pictures.
#include <GL/gl.h>

#include "image/image.h"

std::vector<unsigned char> image_texels_rgba(const Image *im) {
  if (im->texture <= 0 || im->cols <= 0 || im->rows <= 0) return {};
  std::vector<unsigned char> texels(size_t(im->cols) * size_t(im->rows) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, GLuint(im->texture));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}
