// The following camera's modes, its wait for the instance and its end, the
// follow key's cycle of modes, and the camera keys' help.
#include <cmath>
#include <string>

#include "support/scene_frames.h"
#include "timeline/timeline.h"
#include "view_test_util.h"

namespace {

class Follow : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window();
    define_type("b");
    CameraPosition = {0, 50, 200, 0, 0, 0, 0, FOV, NEAR, FAR};
    camera_speed = 1;
    RotationDirection = 1;
  }
  ObjectInstance *place(const char *name, float x, float y, float z) {
    return QZ3D_Instantiate_Object(name, "b", x, y, z, 0, 0, 0);
  }
  std::string step() { return output_of(QZ_follow_step); }
};

double horizontal_distance(const CameraRecord &c, float x, float z) { return std::hypot(c.cx - x, c.cz - z); }

}  // namespace

// The first step aims at the instance; after it moves by (30, 0, -20) lookat
// leaves the camera where it is, chase carries it along, and orbit carries it
// and turns it about the instance by the pan's step each frame.
TEST_F(Follow, EachModeMovesTheCameraItsOwnWay) {
  ObjectInstance *a = place("a", 10, 0, 0);
  const double turn = 0.001;
  for (FollowMode mode : {FollowMode::lookat, FollowMode::chase, FollowMode::orbit}) {
    SCOPED_TRACE(follow_mode_name(mode));
    a->x = 10, a->z = 0;
    CameraPosition.cx = 0, CameraPosition.cy = 50, CameraPosition.cz = 200;
    output_of([&] { QZ_follow_start("a", mode); });
    step();
    a->x = 40, a->z = -20;
    step();
    const CameraRecord &c = CameraPosition;
    EXPECT_FLOAT_EQ(c.px, 40);
    EXPECT_FLOAT_EQ(c.pz, -20);
    EXPECT_FLOAT_EQ(c.cy, 50);
    EXPECT_EQ(c.moved, 1);
    if (mode == FollowMode::lookat) {
      EXPECT_FLOAT_EQ(c.cx, 0);
      EXPECT_FLOAT_EQ(c.cz, 200);
    } else if (mode == FollowMode::chase) {
      EXPECT_FLOAT_EQ(c.cx, 30);
      EXPECT_FLOAT_EQ(c.cz, 180);
    } else {
      EXPECT_NEAR(horizontal_distance(c, 40, -20), std::hypot(10.0, 200.0), 1e-3);
      EXPECT_NEAR(std::atan2(c.cx - 40, c.cz + 20), std::atan2(-10.0, 200.0) + 2 * turn, 1e-5);
    }
  }
}

// Starting stops the automatic flights, which would fight over the camera.
TEST_F(Follow, StartingStopsTheFlightsAndSaysSo) {
  place("a", 0, 0, 0);
  autopan = autotour = autozoom = 1;
  EXPECT_EQ(output_of([] { QZ_follow_start("a", FollowMode::chase); }), "Following a (chase).\n");
  EXPECT_EQ(autopan + autotour + autozoom, 0);
}

// An instance not yet in the scene is waited for; once it has left the
// scene, following ends with one line, and the camera stays.
TEST_F(Follow, WaitsForTheInstanceAndEndsWhenItIsRemoved) {
  output_of([] { QZ_follow_start("late", FollowMode::lookat); });
  EXPECT_EQ(step(), "");
  EXPECT_TRUE(QZ_follow.active);
  EXPECT_FLOAT_EQ(CameraPosition.px, 0);
  ObjectInstance *late = place("late", 5, 6, 7);
  step();
  EXPECT_FLOAT_EQ(CameraPosition.px, 5);
  QZ_Destroy_Object_From_TME_Lists(late);
  CameraRecord before = CameraPosition;
  EXPECT_EQ(step(), "Stopped following late: removed.\n");
  EXPECT_FALSE(QZ_follow.active);
  expect_camera(before, CameraPosition);
  EXPECT_EQ(step(), "");
}

// A seek back that reads the scripts again waits for the instance, which is
// not taken for removed; one that restores a copy carries on from where the
// instance stands in it.
TEST_F(Follow, RewindWaitsForTheInstanceOrCarriesOnFromTheCopy) {
  ObjectInstance *a = place("a", 5, 0, 0);
  output_of([] { QZ_follow_start("a", FollowMode::chase); });
  step();
  scene_unlink_instance(a);
  QZ_follow_rewind(false);
  EXPECT_EQ(step(), "");
  EXPECT_TRUE(QZ_follow.active);
  scene_link_instance(a);
  a->x = 20;
  QZ_follow_rewind(true);
  a->x = 25;
  step();
  EXPECT_FLOAT_EQ(CameraPosition.cx, 5);  // carried by 25 - 20 only
}

// k follows the picked instance, then cycles its modes; j stops. Without a
// pick, or with the pick gone, k says so and follows nothing.
TEST_F(Follow, KeysFollowThePickedInstanceAndCycleItsModes) {
  EXPECT_EQ(press("k"), "No picked object to follow (pick one with i and a click).\n");
  ObjectInstance *a = place("a", 0, 0, 0);
  place("c", 0, 0, 0);
  QZ_note_picked("a");
  EXPECT_EQ(press("kkkk"), "Following a (lookat).\nFollowing a (chase).\nFollowing a (orbit).\nFollowing a (lookat).\n");
  QZ_note_picked("c");
  EXPECT_EQ(press("k"), "Following c (lookat).\n");
  EXPECT_EQ(press("jj"), "Stopped following c.\n");
  QZ_note_picked("a");
  QZ_Destroy_Object_From_TME_Lists(a);
  EXPECT_EQ(press("k"), "No picked object to follow (pick one with i and a click).\n");
  EXPECT_FALSE(QZ_follow.active);
}

TEST_F(Follow, GridKeyTogglesAndFitKeyNeedsInstances) {
  EXPECT_EQ(press("v"), "No objects to fit the view to.\n");
  EXPECT_EQ(press("x"), "");
  EXPECT_EQ(QZ_grid_shown, 1);
  press("x");
  EXPECT_EQ(QZ_grid_shown, 0);
}

// Fitting keeps the view direction and aims at the instances' middle, far
// enough back for their spheres to fit the view; the far limit grows to
// hold them.
TEST_F(Follow, FitKeepsTheDirectionAndBacksOffEnough) {
  open_test_window(200, 100);
  place("a", -500, 0, 0);
  place("c", 500, 0, 0);
  CameraPosition = {0, 0, 100, 0, 0, 0, 0, 40, 1, 300};
  ASSERT_TRUE(QZ_fit_view({}));
  const CameraRecord &c = CameraPosition;
  EXPECT_NEAR(c.px, 0, 1e-3);
  EXPECT_NEAR(c.cx, 0, 1e-3);
  EXPECT_NEAR(c.cy, 0, 1e-3);
  double half = 20 * M_PI / 180;  // the vertical half angle is the narrower one
  EXPECT_GT(c.cz, 500 / std::sin(half));
  EXPECT_GT(c.maxZ, c.cz + 500);
  EXPECT_EQ(CameraLenseChanged, 1);
}

// The camera keys' help follows the time-travel keys' help.
TEST(CameraKeys, HelpListsThemAfterTheTimeTravelKeys) {
  std::string help = press("h");
  size_t time_travel = help.find("\nTime travel:\n"), cameras = help.find("\nCameras:\n");
  ASSERT_NE(cameras, std::string::npos) << help;
  EXPECT_LT(time_travel, cameras);
  for (const char *key : {" k. ", " j. ", " v. ", " x. "})
    EXPECT_NE(help.find(std::string("\n") + key, cameras), std::string::npos) << key;
}
