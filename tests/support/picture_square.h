// A picture on a definition's quad, drawn flat over the whole window: the
// tests of picture quads and of their textures share it.
#pragma once

#include <GL/gl.h>

#include <string>

#include "scene/scene.h"
#include "support.h"

// The picture as the unit square's texture, drawn over the whole viewport.
inline ObjectType *picture_square(const std::string &file, float smax, const std::string &name = "square") {
  ObjectType *type = QZ3D_Define_Object_Begin(name.c_str());
  QZ3d_Define_Image(file.c_str(), 0, 0, -1, -1, 0, smax, 0, 1, -1, 0, smax, smax, 1, 1, 0, 0, smax, -1, 1, 0);
  QZ3D_Define_Object_End();
  return type;
}

inline void draw_flat(const ObjectType *type) {
  glDisable(GL_FOG);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glCallList(type->dlist);
  glFinish();
}

inline bool is(const Rgb &p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; }
