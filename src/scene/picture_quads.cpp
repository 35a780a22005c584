// Textured picture quads of definitions: the builder's side of a picture,
// whose texture image/ reads and builds.
#include <GL/gl.h>

#include <cstdio>

#include "core/settings.h"
#include "image/image.h"
#include "scene/scene.h"

Image *QZimage_for_quad(const char *name) {
  QZ3D_End_Batch();
  int had = 0;
  Image *image = QZread_any_image_file_resizable(name, &had);
  if (!image) return nullptr;
  if (!had) image->dlist = N_Types++;
  if (QZverbose > 100) printf("Binding image to %d\n", image->texture);
  return image;
}

// The picture replaces the lit colour, so the quad shows it unshaded; no
// normal or material is set.
void QZimage_emit_quad(const Image *image, const float st[4][2], const float xyz[4][3]) {
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glCallList(image->dlist);
  QZrecord_picture(image);
  QZglBegin(GL_QUADS);
  for (int k = 0; k < 4; k++) {
    QZglTexCoord2f(st[k][0], st[k][1]);
    QZglVertex3f(qz3d_scale * xyz[k][0] + qz3d_offset[0], qz3d_scale * xyz[k][1] + qz3d_offset[1],
               qz3d_scale * xyz[k][2] + qz3d_offset[2]);
  }
  QZglEnd();
  QZrecord_picture(nullptr);
  glDisable(GL_TEXTURE_2D);
}

// A picture that cannot be read compiles nothing: its quad is left out.
void QZ3d_Define_Image(const char *name, float s1, float t1, float x1, float y1, float z1, float s2, float t2,
                       float x2, float y2, float z2, float s3, float t3, float x3, float y3, float z3, float s4,
                       float t4, float x4, float y4, float z4) {
  Image *image = QZimage_for_quad(name);
  if (!image) return;
  const float st[4][2] = {{s1, t1}, {s2, t2}, {s3, t3}, {s4, t4}};
  const float xyz[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
  QZimage_emit_quad(image, st, xyz);
}
