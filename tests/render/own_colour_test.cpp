// An instance's own colour on real pixels: the same frame as an instance of
// a type defined with that colour, in the pass its alpha picks.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "scene/scene.h"
#include "support/support.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

class OwnColour : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window(160, 100);
    QZ3D_Define_Sphere("red", 2, 4, 16, 8, 1, 0, 0, 1);
    QZ3D_Define_Sphere("sky", 2, 4, 16, 8, 0, 0.5f, 1, 1);
    QZ3D_Define_Sphere("glass", 2, 4, 16, 8, 0, 0.5f, 1, 0.5f);
    QZ3D_Define_Box("wall", 30, 30, 1, 0, 1, 0, 1);
    QZ3D_Instantiate_Object("wall", "wall", 0, 0, -10, 0, 0, 0);  // what blending shows through
    CameraPosition = {0, 0, 30, 0, 0, 0, 1, 45, 1, 100};
  }
};

// The second frame with only the wall and o in the scene (the first clears
// with the colour from before any frame).
std::vector<unsigned char> frame_showing(ObjectInstance *o) {
  scene_link_instance(o);
  for (int k = 0; k < 2; k++) {
    CameraLenseChanged = 1;
    QZ_DrawFrame();
  }
  scene_unlink_instance(o);
  return back_buffer_pixels();
}

ObjectInstance *instance_named(const char *name) {
  return static_cast<ObjectInstance *>(hash_access(name, Objects_hashtable));
}

std::string text(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

ObjectInstance *sphere(const char *name, const char *type) {
  ObjectInstance *o = QZ3D_Instantiate_Object(name, type, 0, 0, 0, 0, 0, 0);
  scene_unlink_instance(o);
  return o;
}

struct ColourCase {
  const char *type;       // the instance's own type
  float rgba[4];          // its own colour
  const char *same_as;    // a type defined with that colour
};

TEST_F(OwnColour, DrawnAsATypeOfThatColourIsDrawn) {
  const ColourCase cases[] = {
      {"red", {0, 0.5f, 1, 1}, "sky"},
      {"red", {0, 0.5f, 1, 0.5f}, "glass"},  // translucent over the wall
      {"glass", {0, 0.5f, 1, 1}, "sky"},     // an opaque colour on a translucent type
  };
  int n = 0;
  for (const ColourCase &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " as " + c.same_as);
    std::string name = "o" + std::to_string(n++);
    ObjectInstance *coloured = sphere(name.c_str(), c.type);
    scene_set_own_colour(coloured, c.rgba);
    ObjectInstance *plain = sphere((name + "p").c_str(), c.same_as);
    std::vector<unsigned char> expected = frame_showing(plain);
    EXPECT_TRUE(frame_showing(coloured) == expected);
    EXPECT_FALSE(frame_showing(sphere((name + "t").c_str(), c.type)) == expected) << "the type's own colour differs";
  }
}

// Back to the type's colour, and what the next instance's list borrows (a
// list without a colour of its own shows the material left before it) is
// what the type's list leaves.
TEST_F(OwnColour, OffDrawsTheTypesColourAgainAndLeavesItsMaterial) {
  ObjectType *square = add_object_type("borrowing");
  glNewList(GLuint(square->dlist), GL_COMPILE);
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  glVertex3f(5, -1, 0);
  glVertex3f(7, -1, 0);
  glVertex3f(7, 1, 0);
  glVertex3f(5, 1, 0);
  glEnd();
  glEndList();
  QZ3D_Instantiate_Object("square", "borrowing", 0, 0, 5, 0, 0, 0);  // drawn after the sphere
  ObjectInstance *o = sphere("o", "red");
  std::vector<unsigned char> red = frame_showing(o);
  const float blue[4] = {0, 0, 1, 1};
  scene_set_own_colour(o, blue);
  std::vector<unsigned char> coloured = frame_showing(o);
  EXPECT_FALSE(coloured == red);
  Rgb sq = read_pixel(int(WindowSizeX * 0.5f * (1 + 6 / (25 * 0.41421f * 1.6f))), WindowSizeY / 2);
  EXPECT_TRUE(sq.r > 2 * sq.g && sq.r > 2 * sq.b) << "the square borrows the red its type's list leaves " << text(sq);
  scene_clear_own_colour(o);
  EXPECT_TRUE(frame_showing(o) == red);
}

// Picking goes by the type: a translucent own colour on an opaque type is
// still picked, an opaque one on a translucent type still is not.
TEST_F(OwnColour, PickingIsUnaffected) {
  const float translucent[4] = {1, 1, 1, 0.3f}, opaque[4] = {1, 1, 1, 1};
  scene_unlink_instance(instance_named("wall"));
  ObjectInstance *o = QZ3D_Instantiate_Object("stone", "red", 0, 0, 0, 0, 0, 0);
  scene_set_own_colour(o, translucent);
  std::string said = output_of([] { QZ_SelectObject(80, 50, 160, 100); });
  EXPECT_NE(said.find("Selected object:   stone"), std::string::npos) << said;
  scene_unlink_instance(o);
  ObjectInstance *g = QZ3D_Instantiate_Object("pane", "glass", 0, 0, 0, 0, 0, 0);
  scene_set_own_colour(g, opaque);
  EXPECT_EQ(output_of([] { QZ_SelectObject(80, 50, 160, 100); }).find("pane"), std::string::npos);
}

}  // namespace
