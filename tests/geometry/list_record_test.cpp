// The recording pass-through of the list-compiling calls: silent unless asked,
// and when asked, what a definition's list holds, nested copies included.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geometry.h"
#include "scene/scene.h"
#include "support/support.h"

namespace {

const float red[4] = {1, 0, 0, 1};

int compile_box() {
  ObjectType *t = QZ3D_Define_Object_Begin("box");
  Makebox(red, 2, 2, 2, 0, 0, 0);
  QZ3D_Define_Object_End();
  return t->dlist;
}

TEST(ListRecord, NothingIsKeptUnlessAsked) {
  open_test_window();
  compile_box();
  EXPECT_TRUE(QZ_recorded_lists.empty());
}

TEST(ListRecord, KeepsCornersNormalsAndMaterialOfEachBatch) {
  open_test_window();
  QZ_recording = 1;
  int list = compile_box();
  const RecordedList &r = QZ_recorded_lists.at(list);
  ASSERT_EQ(r.batches.size(), 1u);
  const RecordedBatch &b = r.batches[0];
  EXPECT_EQ(b.mode, GL_QUADS);
  EXPECT_EQ(b.v.size(), 24u);
  EXPECT_FLOAT_EQ(b.diffuse[0], 1);
  EXPECT_FLOAT_EQ(b.diffuse[1], 0);
  for (const RecordedVertex &v : b.v) {
    float len = v.n[0] * v.n[0] + v.n[1] * v.n[1] + v.n[2] * v.n[2];
    EXPECT_NEAR(len, 1, 1e-5);
    for (float c : v.p) EXPECT_NEAR(std::fabs(c), 1, 1e-5);  // every corner of the 2-unit box
  }
}

TEST(ListRecord, ACallKeepsTheMatrixItIsPlacedWith) {
  open_test_window();
  QZ_recording = 1;
  int inner = compile_box();
  QZglNewList(900);
  QZglPushMatrix();
  QZglTranslatef(5, 0, 0);
  QZglRotatef(90, 0, 1, 0);
  QZglCallList(inner);
  QZglPopMatrix();
  QZglEndList();
  const RecordedBatch &call = QZ_recorded_lists.at(900).batches.at(0);
  EXPECT_EQ(call.mode, -1);
  EXPECT_EQ(call.call, inner);
  // Column-major: +x turns onto -z, and the origin lands on (5, 0, 0).
  EXPECT_NEAR(call.matrix[2], -1, 1e-6);
  EXPECT_NEAR(call.matrix[0], 0, 1e-6);
  EXPECT_FLOAT_EQ(call.matrix[12], 5);
}

}  // namespace
