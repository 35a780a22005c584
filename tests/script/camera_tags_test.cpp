// The camera's control tags as the reader meets them: each takes effect at
// once, and bad input gets one line and changes nothing.
#include <string>

#include "script_test_support.h"
#include "support/scene_frames.h"
#include "view/view.h"

namespace {

// The box stands away from the origin so that aiming at it has to change the camera's x.
const char *const scene =
    "<def_box name=box r=1 g=0 b=0 length=10 width=10 height=10/>\n"
    "<inst_obj name=a kind=box x=100 y=0 z=0 xang=0 yang=0 zang=0/>\n";

// Each test gets its window and the instance a from here. The tests also count on starting with
// nothing followed and the grid hidden.
class CameraTags : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window();
    read_script(scene);
  }
};

}  // namespace

TEST_F(CameraTags, FollowUnfollowAndGridTakeEffectWhenRead) {
  EXPECT_EQ(messages(read_script("<ctl_follow obj=a mode=orbit />\n")), "Following a (orbit).\n");
  EXPECT_TRUE(QZ_follow.active);
  EXPECT_EQ(QZ_follow.mode, FollowMode::orbit);
  // Without a mode the tag means lookat. It replaces the orbit at once, and no message says that
  // the earlier following stopped.
  EXPECT_EQ(messages(read_script("<ctl_follow obj=a />\n")), "Following a (lookat).\n");
  EXPECT_EQ(messages(read_script("<ctl_unfollow />\n")), "Stopped following a.\n");
  EXPECT_FALSE(QZ_follow.active);
  read_script("<ctl_grid on=1 />\n");
  EXPECT_EQ(QZ_grid_shown, 1);
  read_script("<ctl_grid on=0 />\n");
  EXPECT_EQ(QZ_grid_shown, 0);
}

TEST_F(CameraTags, FitAimsAtTheNamedInstances) {
  // The camera starts at x 0 and z 100, with the box 100 to its side.
  CameraPosition = {0, 0, 100, 0, 0, 0, 0, 40, 1, 3000};
  EXPECT_EQ(messages(read_script("<ctl_fit obj=a />\n")), "");
  // Both the point looked at and the camera itself move to x 100, so the view slides across
  // instead of turning, and the camera stays on the positive z side.
  EXPECT_NEAR(CameraPosition.px, 100, 1e-3);
  EXPECT_NEAR(CameraPosition.cx, 100, 1e-3);
  EXPECT_GT(CameraPosition.cz, 0);
}

TEST_F(CameraTags, BadInputIsReportedAndChangesNothing) {
  struct Case {
    const char *tag, *message;
  };
  // Several rows pair a good part with a bad one: obj=a with speed=2 must not start following, and
  // obj=a with obj=nobody must not fit to a alone.
  const Case cases[] = {
      {"<ctl_follow obj=nobody />", "Error: ctl_follow: no instance nobody\n"},
      {"<ctl_follow obj=a mode=spin />", "Error: ctl_follow: bad mode 'spin' (lookat, chase or orbit)\n"},
      {"<ctl_follow />", "Error: ctl_follow: missing obj=NAME\n"},
      {"<ctl_follow obj=a speed=2 />", "Error: ctl_follow: unknown field 'speed'\n"},
      {"<ctl_unfollow obj=a />", "Error: ctl_unfollow: unknown field 'obj'\n"},
      {"<ctl_fit obj=a obj=nobody />", "Error: ctl_fit: no instance nobody in the scene\n"},
      {"<ctl_fit kind=box />", "Error: ctl_fit: unknown field 'kind'\n"},
      {"<ctl_grid on=2 />", "Error: ctl_grid: bad value on='2': 1 or 0\n"},
      {"<ctl_grid />", "Error: ctl_grid: missing on=1 or on=0\n"},
  };
  // Set once for all rows: a fit that went ahead would show as a z other than 100.
  CameraPosition = {0, 0, 100, 0, 0, 0, 0, 40, 1, 3000};
  for (const Case &c : cases) {
    EXPECT_EQ(messages(read_script(std::string(c.tag) + "\n")), c.message) << c.tag;
    EXPECT_FALSE(QZ_follow.active) << c.tag;
    EXPECT_EQ(QZ_grid_shown, 0) << c.tag;
    EXPECT_FLOAT_EQ(CameraPosition.cz, 100) << c.tag;
  }
}

// With no instance in the scene there is nothing to fit.
TEST(CameraTagsEmpty, FitWithoutInstancesIsReported) {
  // Opens the window without reading the scene. The suite has its own name because googletest does
  // not allow TEST and TEST_F to share one.
  open_test_window();
  EXPECT_EQ(messages(read_script("<ctl_fit />\n")), "Error: ctl_fit: no instances to fit the view to\n");
}
