// Picture textures: each picture gets a small display list that binds its
// texture; the texture itself is built once the definition that first showed
// the picture has closed its own list.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/settings.h"
#include "image/image.h"
#include "platform/platform.h"

namespace {

void check_texture_shape(const Image *im, const char *warning) {
  if (im->rows != im->cols) {
    printf("%s: Image %s rows != cols (%dx%d).  OpenGL may not support properly.\n", warning, im->name, im->rows,
           im->cols);
    platform_exit(1);
  }
  if (im->rows % 2 != 0) {
    printf("%s: Image %s size not a multiple of 2 (%dx%d).  OpenGL may not support properly.\n", warning,
           im->name, im->rows, im->cols);
    platform_exit(1);
  }
}

// Texture row 0 (t = 0) holds the last picture row, so the picture stands
// upright; a picture smaller than its texture repeats across it.
std::vector<unsigned char> texture_texels(const Image *im) {
  std::vector<unsigned char> rgba(size_t(im->texturesize) * 4);
  unsigned char *texel = rgba.data();
  for (int i = 0; i < im->rows; i++) {
    int row = (im->rows - 1 - i) % im->height;
    for (int j = 0; j < im->cols; j++, texel += 4) {
      const unsigned char *px = image_pixel(im, row, j % im->width);
      texel[0] = px[0];
      texel[1] = px[1];
      texel[2] = px[2];
      texel[3] = 255;
    }
  }
  return rgba;
}

void build_texture(Image *im, const char *warning) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint name = 0;
  glGenTextures(1, &name);
  im->texture = static_cast<int>(name);
  if (QZverbose > 100) printf("Setting Image %d\n", im->texture);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  check_texture_shape(im, warning);
  std::vector<unsigned char> rgba = texture_texels(im);
  if (QZverbose > 100)
    printf("tmpim->texturesize = %d\trows=%d cols=%d (%d, %d)\n", im->texturesize, im->rows, im->cols, im->height,
           im->width);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, im->cols, im->rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (QZverbose > 100) printf("Defined image %d\n", im->texture);
  glNewList(im->dlist, GL_COMPILE);
  glBindTexture(GL_TEXTURE_2D, name);
  glEndList();
  // The driver holds its own copy now.
  delete[] im->pixels;
  im->pixels = nullptr;
}

}  // namespace

// A picture without pixels has its texture already (a second closing tag).
void QZbuild_image_textures(Image *stop, const char *warning) {
  for (Image *im = QZimage_list; im && im != stop; im = im->next)
    if (im->pixels) build_texture(im, warning);
}

// A picture's pixels are freed once its texture is built, so only pictures
// without them name a texture.
void image_delete_textures() {
  for (Image *im = QZimage_list; im; im = im->next) {
    if (im->pixels) continue;
    GLuint name = static_cast<GLuint>(im->texture);
    glDeleteTextures(1, &name);
  }
}
