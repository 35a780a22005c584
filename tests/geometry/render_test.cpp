// Every kind of primitive, defined through the builder and drawn for real
// with the viewer's own lights, shows its colour where it stands.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <functional>

#include "scene/scene.h"
#include "support/support.h"

// Each shape goes the whole way from its define call, through the type table, to pixels on the
// screen. The define call must come first, since it registers the name and compiles the list that
// is drawn here.
TEST(RenderedPrimitives, RedShapesAreRedWhereTheyStand) {
  open_test_window();
  const struct {
    const char *name;
    std::function<void()> define;
  } cases[] = {
      {"sphere", [] { QZ3D_Define_Sphere("sphere", 2, 2, 16, 8, 1, 0, 0, 1); }},
      {"cylinder", [] { QZ3D_Define_Cylinder("cylinder", 2, 16, 3, 1, 0, 0, 1); }},
      {"box", [] { QZ3D_Define_Box("box", 3, 3, 3, 1, 0, 0, 1); }},
      {"disk", [] { QZ3D_Define_Disk("disk", 3, 24, 1, 0, 0, 1, 1, 1, 360, 0); }},
      {"disk_xy", [] { QZ3D_Define_Disk_XY("disk_xy", 3, 24, 1, 0, 0, 1, 1, 1, 360, 0); }},
      {"quads", [] {
         QZ3D_Define_Object_Begin("quads");
         QZ3D_Set_Color(1, 0, 0, 1);
         QZ3D_Add_Quad(2, -2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0);
         QZ3D_Define_Object_End();
       }},
      {"triangles", [] {
         QZ3D_Define_Object_Begin("triangles");
         QZ3D_Set_Color(1, 0, 0, 1);
         QZ3D_Add_Triangle(2, -2, -2, 0, 2, -2, 0, 0, 2, 0);
         QZ3D_Define_Object_End();
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.define();
    auto *type = static_cast<ObjectType *>(hash_access(c.name, Types_hashtable));
    ASSERT_NE(type, nullptr);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1.6, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The camera aims at the origin, where each shape stands. Its height of 4 matters for a disk
    // lying in the x-z plane, which would be seen edge-on from y = 0.
    gluLookAt(0, 4, 10, 0, 0, 0, 0, 1, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(type->dlist);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Rgb p = read_pixel(400, 250);
    EXPECT_GT(p.r, 60);
    // Brightness alone is not enough: a grey pixel of 100, 100, 100 passes the first check but
    // fails here, as 100 is not above 210.
    EXPECT_GT(p.r, 2 * p.g + 10);
    EXPECT_GT(p.r, 2 * p.b + 10);
  }
}
