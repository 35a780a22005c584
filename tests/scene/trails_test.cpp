// Trails: what each trail keeps of its instance's path, where its line
// breaks, and which instances have one.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "scene/scene.h"
#include "support/scene_frames.h"
#include "support/support.h"
#include "timeline/timeline.h"

namespace {

class Trails : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window();
    QZ3D_Define_Sphere("ball", 2, 2, 8, 4, 1, 0, 0, 1);  // size 2: points a tenth apart count
    QZ3D_Define_Box("crate", 1, 1, 1, 0, 1, 0, 1);
  }
};

const Trail *trail_of(const ObjectInstance *o) {
  auto at = QZ_trails.index.find(o);
  return at == QZ_trails.index.end() ? nullptr : &QZ_trails.trails[at->second];
}

void sample_at(double t) {
  Tnow = t;
  sample_trails();
}

// Circling for a long run, at a high frame rate: the ring never holds more
// than its bound, and still covers the trail's length densely. A still
// instance keeps no more than the point where it stands.
TEST_F(Trails, MemoryIsBoundedByLengthAndThinningNotByTheRun) {
  ObjectInstance *moving = QZ3D_Instantiate_Object("moving", "ball", 10, 0, 0, 0, 0, 0);
  ObjectInstance *still = QZ3D_Instantiate_Object("still", "ball", 0, 5, 0, 0, 0, 0);
  trail_on(moving, {{1, 1, 1}, 2});
  trail_on(still, {{1, 1, 1}, 2});
  size_t most = 0;
  for (int frame = 0; frame < 50000; frame++) {
    double t = frame * 0.005;
    moving->x = float(10 * std::cos(t));
    moving->y = float(10 * std::sin(t));
    sample_at(t);
    most = std::max(most, trail_of(moving)->ring.size());
  }
  const Trail &m = *trail_of(moving);
  EXPECT_LE(most, QZ_TRAIL_POINTS);
  EXPECT_GE(m.count, QZ_TRAIL_POINTS - 3) << "the whole length is still covered";
  double spacing = 2.0 / double(QZ_TRAIL_POINTS - 2) + 0.005;  // a point every few frames
  EXPECT_LE(m.point(1).t, Tnow - 2 + spacing) << "from the tail on";
  EXPECT_EQ(trail_of(still)->count, 1u);
}

// A move in no time and a placement are jumps: the next point starts a new
// piece, and until then the line does not run on to the instance. A stepped
// move is no jump.
TEST_F(Trails, LineBreaksWhereTheInstanceJumps) {
  frame_period = 0.1f;
  ObjectInstance *o = QZ3D_Instantiate_Object("o", "ball", 0, 0, 0, 0, 0, 0);
  trail_on(o, {{1, 1, 1}, 10});
  QZ3D_Move_Object("o", 0, 0, 1, 5, 0, 0);
  QZ3D_Move_Object("o", 0, 1.5, 1.5, 20, 0, 0);
  auto frames_until = [](double t) {
    while (Tnow < t - 1e-9) {
      run_frame();
      sample_trails();
    }
  };
  frames_until(1.2);
  const Trail &trail = *trail_of(o);
  size_t before = trail.count;
  for (size_t k = 1; k < before; k++) EXPECT_EQ(trail.point(k).breaks, 0) << "point " << k;
  EXPECT_TRUE(trail_reaches_instance(trail));
  frames_until(1.7);  // realized at 1.5, ended in the next frame's motion step
  EXPECT_FLOAT_EQ(o->x, 20);
  ASSERT_GT(trail.count, before);
  EXPECT_EQ(trail.point(trail.count - 1).breaks, 1);
  EXPECT_FLOAT_EQ(trail.point(trail.count - 1).x, 20);
  scene_place_instance(o, 30, 0, 0, 0, 0, 0);
  EXPECT_FALSE(trail_reaches_instance(trail)) << "not across the placement";
  sample_at(Tnow + 1);
  EXPECT_EQ(trail.point(trail.count - 1).breaks, 1);
  EXPECT_TRUE(trail_reaches_instance(trail));
}

// Out of the scene, the instance adds nothing and its line ends where it
// left; the points age out, and a return starts a new piece.
TEST_F(Trails, RemovalEndsTheLineAndThePointsAgeOut) {
  ObjectInstance *o = QZ3D_Instantiate_Object("o", "ball", 0, 0, 0, 0, 0, 0);
  trail_on(o, {{1, 1, 1}, 2});
  for (int k = 0; k <= 10; k++) {
    o->x = float(k);
    sample_at(k * 0.1);
  }
  const Trail &trail = *trail_of(o);
  scene_unlink_instance(o);
  sample_at(1.1);
  EXPECT_FALSE(trail_reaches_instance(trail));
  EXPECT_GT(trail.count, 5u);
  sample_at(3.05);
  EXPECT_EQ(trail.count, 0u) << "older than the length, with no line on from them";
  scene_link_instance(o);
  sample_at(3.1);
  ASSERT_EQ(trail.count, 1u);
  EXPECT_EQ(trail.point(0).breaks, 1);
}

// A type's trail reaches instances placed later; one of them can be kept
// out, until the type's trail is asked for again; a released instance
// leaves no trail behind, and the type's trail off ends them all.
TEST_F(Trails, TypeTrailsTakeEveryInstanceButThoseKeptOut) {
  ObjectInstance *a = QZ3D_Instantiate_Object("a", "crate", 0, 0, 0, 0, 0, 0);
  ObjectInstance *ball = QZ3D_Instantiate_Object("ball1", "ball", 0, 0, 0, 0, 0, 0);
  auto *crate = static_cast<ObjectType *>(hash_access("crate", Types_hashtable));
  kind_trail_on(crate, {{1, 0, 0}, 3});
  ObjectInstance *b = QZ3D_Instantiate_Object("b", "crate", 1, 0, 0, 0, 0, 0);
  sample_at(0);
  ASSERT_TRUE(trail_of(a) && trail_of(b));
  EXPECT_EQ(trail_of(ball), nullptr);
  EXPECT_EQ(trail_of(b)->style.rgb[0], 1);
  trail_off(a);
  sample_at(1);
  EXPECT_EQ(trail_of(a)->on, 0);
  EXPECT_EQ(trail_of(a)->count, 0u);
  kind_trail_on(crate, {{0, 0, 1}, 3});
  EXPECT_EQ(trail_of(a)->on, 1);
  EXPECT_EQ(trail_of(b)->style.rgb[2], 1);
  scene_release_instance(b);
  EXPECT_EQ(QZ_trails.trails.size(), 1u);
  kind_trail_off(crate);
  sample_at(2);
  EXPECT_TRUE(QZ_trails.trails.empty());
  trail_on(ball, {});
  trail_off(ball);  // its type has no trail: nothing is kept
  EXPECT_TRUE(QZ_trails.trails.empty());
}

}  // namespace
