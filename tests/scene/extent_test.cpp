// Definition extents: the bounding sphere a definition gets when its list
// closes, or none, and the lighting state its list leaves.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene.h"
#include "support/support.h"
#include "timeline/timeline.h"

namespace {

const TypeExtent &extent_of(const char *name) {
  return static_cast<ObjectType *>(hash_access(name, Types_hashtable))->extent;
}

TEST(Culling, DefinitionsGetTheSphereOfTheirGeometryOrNone) {
  open_test_window();
  QZ3D_Define_Box("box", 6, 2, 4, 1, 0, 0, 1);  // length z, width x, height y
  QZ3D_Define_Sphere("ball", 2, 3, 8, 4, 0, 1, 0, 1);
  QZ3D_Define_Object_Begin("offset");
  QZ3D_Set_Color(0, 0, 1, 1);
  QZ3D_Add_Triangle(1, 8, 0, 0, 10, 0, 0, 10, 2, 0);
  QZ3D_Define_Object_End();
  QZ3D_Define_Disk("disk", 2, 8, 1, 1, 1, 1, 1, 1, 0, 0);
  QZ3D_Define_Object_Begin("lined");
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  QZ3D_DrawLine(0, 0, 1, 1, 1, 1, 0, 0, 0, 50, 0, 0, 2);  // compiled into the open definition
  QZ3D_Define_Object_End();
  QZ3D_Define_Object_Begin("empty");
  QZ3D_Define_Object_End();

  struct Case {
    const char *name;
    float center[3], radius;  // radius -1: unknown
  } cases[] = {
      {"box", {0, 0, 0}, std::sqrt(1.0f + 4 + 9)}, {"ball", {0, 0, 0}, std::sqrt(27.0f)},
      {"offset", {9, 1, 0}, std::sqrt(2.0f)},      {"disk", {0, 0, 0}, -1},
      {"lined", {0, 0, 0}, -1},                     {"empty", {0, 0, 0}, -1},
  };
  for (const Case &c : cases) {
    const TypeExtent &e = extent_of(c.name);
    if (c.radius < 0) {
      EXPECT_LT(e.radius, 0) << c.name;
      continue;
    }
    EXPECT_GE(e.radius, c.radius) << c.name;
    EXPECT_LT(e.radius, c.radius * 1.01f) << c.name;
    for (int a = 0; a < 3; a++) EXPECT_NEAR(e.center[a], c.center[a], 1e-4) << c.name;
  }
  const TypeExtent &box = extent_of("box");
  ASSERT_TRUE(box.left.sets_diffuse && box.left.sets_normal);
  EXPECT_EQ(box.left.diffuse[0], 1);
  EXPECT_EQ(box.left.diffuse[1], 0);
  EXPECT_EQ(box.left.normal[1], -1);  // the box's last face looks down
}

}  // namespace
