// Skipping instances out of view: a frame drawn with skipping must equal,
// pixel for pixel, the frame that draws every instance.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "scene/scene.h"
#include "support/support.h"
#include "timeline/timeline.h"

namespace {

class Culling : public testing::Test {
 protected:
  void SetUp() override { open_test_window(); }
};

// The second of two frames: the first one's clear still has the colour from
// before any frame.
std::vector<unsigned char> frame_with_culling(int on) {
  QZ_cull_instances = on;
  for (int k = 0; k < 2; k++) {
    CameraLenseChanged = 1;
    QZ_DrawFrame();
  }
  return back_buffer_pixels();
}

// A lit square that takes its material and normal from whatever was drawn
// before it, as a list without a colour of its own does.
void define_borrowing_square(const char *name) {
  ObjectType *t = add_object_type(name);
  glNewList(GLuint(t->dlist), GL_COMPILE);
  glBegin(GL_QUADS);
  glVertex3f(-1, -1, 0);
  glVertex3f(1, -1, 0);
  glVertex3f(1, 1, 0);
  glVertex3f(-1, 1, 0);
  glEnd();
  glEndList();
}

int differing_pixels(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

// Instances on a grid far wider and deeper than the view, so that many lie
// across its edges, some behind the camera; turned and scaled ones, types
// whose geometry lies off their origin, some in colours of their own, and
// after them squares that show the material the last list before them left.
TEST_F(Culling, FramesAreTheSameWithAndWithoutSkipping) {
  QZ3D_Define_Box("box", 2, 2, 2, 1, 0, 0, 1);
  QZ3D_Define_Sphere("ball", 2, 1.5f, 8, 4, 0, 1, 0, 1);
  QZ3D_Define_Cylinder("post", 0.5f, 8, 4, 1, 1, 0, 1);
  QZ3D_Define_Object_Begin("offset");
  QZ3D_Set_Color(0, 0.5f, 1, 1);
  QZ3D_Add_Quad(2, 6, -1, 0, 8, -1, 0, 8, 1, 0, 6, 1, 0);
  QZ3D_Define_Object_End();
  QZ3D_Define_Box("glass", 3, 3, 3, 0.5f, 0.5f, 1, 0.5f);
  QZ3D_Define_Object_Begin("facing");  // leaves red and a normal toward the light on +z
  QZ3D_Set_Color(1, 0, 0, 1);
  QZ3D_Add_Quad(1, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0);
  QZ3D_Define_Object_End();
  define_borrowing_square("square");
  // A colour that happens to equal the value a playback of the list might
  // preset to see what the list changes: the list still sets it.
  QZ3D_Define_Object_Begin("marker_coloured");
  QZ3D_Set_Color(0.123f, 0.456f, 0.789f, 0.5f);
  QZ3D_Add_Quad(1, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0);
  QZ3D_Define_Object_End();
  const char *kinds[] = {"box", "ball", "post", "offset", "glass"};
  const float own_opaque[4] = {0.9f, 0.2f, 0.7f, 1}, own_translucent[4] = {0.2f, 0.9f, 0.9f, 0.4f};

  int n = 0;
  auto place = [&](const char *kind, float x, float y, float z) {
    std::string name = "i" + std::to_string(n++);
    return QZ3D_Instantiate_Object(name.c_str(), kind, x, y, z, 0, 0, 0);
  };
  // Drawn last, since placed first: squares, before them a red face far out
  // of every view, and before that a green ball in view. The translucent
  // marker-coloured face far out is the last list of each frame, whose
  // material the square placed last, drawn first in the next frame, shows.
  place("marker_coloured", 0, 0, -950);
  for (float x : {-15.0f, 0.0f, 15.0f}) place("square", x, 0, 5);
  place("facing", 0, 0, -900);
  place("ball", 0, 3, 0);
  for (float z : {-40.0f, 0.0f, 25.0f, 45.0f})
    for (float y = -36; y <= 36; y += 6)
      for (float x = -54; x <= 54; x += 6) {
        ObjectInstance *o = place(kinds[n % 5], x + 0.5f * (n % 3), y, z);
        if (n % 4 == 0) o->yrot = float(n * 37 % 360);
        if (n % 7 == 0) o->xrot = 90;
        if (n % 5 == 0) {
          o->scaled = 1;
          o->xscale = o->yscale = o->zscale = 2.5f;
        }
        if (n % 6 == 0) scene_set_own_colour(o, n % 12 ? own_opaque : own_translucent);
      }
  place("square", 0, -4, 8);
  const CameraRecord views[] = {
      {0, 0, 30, 0, 0, 0, 1, 45, 1, 500},     // straight on, camera inside the grid's depth
      {20, 15, 10, -5, 0, -20, 1, 30, 2, 60},  // askew, near and far planes cutting the grid
      {-60, 0, 0, 0, 0, 0, 1, 70, 1, 90},      // from the side
  };
  for (const CameraRecord &v : views) {
    CameraPosition = v;
    std::vector<unsigned char> all = frame_with_culling(0);
    std::vector<unsigned char> skipped = frame_with_culling(1);
    EXPECT_EQ(differing_pixels(all, skipped), 0) << "camera at " << v.cx << " " << v.cy << " " << v.cz;
  }
}

// A highlight countdown runs in every frame, whether or not the instance shows.
TEST_F(Culling, CountdownsRunForSkippedInstances) {
  QZ3D_Define_Box("box", 1, 1, 1, 1, 0, 0, 1);
  ObjectInstance *far = QZ3D_Instantiate_Object("far", "box", 500, 0, 0, 0, 0, 0);
  far->scaled = -3;
  far->xscale = far->yscale = far->zscale = 1.5f;
  CameraPosition = {0, 0, 30, 0, 0, 0, 1, 45, 1, 100};
  QZ_cull_instances = 1;
  for (int frame = 0; frame < 3; frame++) QZ_DrawFrame();
  EXPECT_EQ(far->scaled, 1);
  EXPECT_FLOAT_EQ(far->xscale, 1.0f);
}

}  // namespace
