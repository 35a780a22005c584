// Mouse drags per viewing mode, and the click's bookkeeping.
#include <cmath>
#include <string>

#include "support/support.h"
#include "view_test_util.h"

namespace {

// Feeds one relative pointer movement to the handler and returns what it printed; positive dy is a
// drag downwards.
std::string drag(int dx, int dy) {
  return output_of([=] { handle_mouse_input(dx, dy); });
}

// One drag from a given start, with the same split as for the arrow keys between camera moves,
// which set moved, and lens changes, which set lens_changed.
struct DragCase {
  const char *what;
  int mode;
  int meta;
  CameraRecord start;
  // In the orbiting modes 180 pixels make one radian. In mode 4, dx = 90 turns by 0.5, from (0, 0,
  // 100) to 100 * sin 0.5 = 47.94 and 100 * cos 0.5 = 87.76. Elevation stops at 1.56, just short
  // of a right angle, so a horizontal distance of about 1.08 remains and the azimuth is still
  // defined.
  int dx, dy;
  CameraRecord want;
  const char *output;
  // Records that the lens was written, not that its value differs: in meta 2 a purely vertical
  // drag leaves minZ at 10 but still raises the flag and prints.
  int lens_changed;
};

// Record fields: cx cy cz px py pz moved fov minZ maxZ.
const DragCase drag_cases[] = {
    {"mode 1 moves z and x", 1, 0, {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, 5, 7,
     {7, 0, 5, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"meta 1 widens fov", 1, 1, {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, 20, 3,
     {0, 0, 0, 0, 0, 0, 0, 46, NEAR, FAR}, " FOV=46.000000\n", 1},
    {"mode 2 drag down raises camera, no floor", 2, 0, {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, 0, 30,
     {0, 30, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"meta 2 dx=20 scales near by 1.1", 2, 1, {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, 20, 0,
     {0, 0, 0, 0, 0, 0, 0, FOV, 11, FAR}, " minZ=11.000000\n", 1},
    {"meta 2 vertical drag leaves lens, still prints", 2, 1, {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, 0, 40,
     {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, " minZ=10.000000\n", 1},
    {"mode 3 moves camera and aim", 3, 0, {1, 2, 3, 4, 5, 6, 0, FOV, NEAR, FAR}, 3, -4,
     {4, -2, 3, 7, 1, 6, 1, FOV, NEAR, FAR}, "", 0},
    {"meta 3 shrinks far", 3, 1, {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, -20, 0,
     {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, 900}, " maxZ=900.000000\n", 1},
    {"mode 4 dx=90 turns half a radian", 4, 0, {0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR}, 90, 0,
     {47.94f, 0, 87.76f, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 4 long drag down stops at 1.56", 4, 0, {0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR}, 0, 2000,
     {0, 99.994f, 1.0796f, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 4 long drag up stops at -1.56", 4, 0, {0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR}, 0, -2000,
     {0, -99.994f, 1.0796f, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 5 moves aim x and z", 5, 0, {0, 0, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, 3, 4,
     {0, 0, 0, 3, 0, 4, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 6 turns aim about camera", 6, 0, {0, 0, 0, -100, 0, 0, 0, FOV, NEAR, FAR}, 90, 0,
     {0, 0, 0, -87.76f, 0, -47.94f, 1, FOV, NEAR, FAR}, "", 0},
    // The aim first rises by dy (to 1000, R = 1004.99), then its elevation stops at 1.56.
    {"mode 6 aim elevation stops at 1.56", 6, 0, {0, 0, 0, -100, 0, 0, 0, FOV, NEAR, FAR}, 0, 1000,
     {0, 0, 0, -10.850f, -1004.929f, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 7 dolly forward", 7, 0, {0, 0, 100, 0, 0, 0, 0, FOV, NEAR, FAR}, 55, 10,
     {0, 0, 90, 0, 0, -10, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 10 does nothing", 10, 0, {1, 2, 3, 4, 5, 6, 0, FOV, NEAR, FAR}, 10, 10,
     {1, 2, 3, 4, 5, 6, 0, FOV, NEAR, FAR}, "", 0},
    {"mode 0 does nothing", 0, 0, {1, 2, 3, 4, 5, 6, 0, FOV, NEAR, FAR}, 10, 10,
     {1, 2, 3, 4, 5, 6, 0, FOV, NEAR, FAR}, "", 0},
};

TEST_F(ViewTest, DragStepsByMode) {
  for (const DragCase &c : drag_cases) {
    SCOPED_TRACE(c.what);
    reset_view_state();
    MoveMode = c.mode;
    meta_mode = c.meta;
    CameraPosition = c.start;
    EXPECT_EQ(c.output, drag(c.dx, c.dy));
    expect_camera(c.want, CameraPosition);
    EXPECT_EQ(c.lens_changed, CameraLenseChanged);
  }
}

TEST_F(ViewTest, OrbitDragKeepsDistanceFromOrigin) {
  MoveMode = 4;
  CameraPosition = {30, 40, -120, 0, 0, 0, 0, FOV, NEAR, FAR};
  // The start is 130 from the origin, since 900 + 1600 + 14400 = 16900. Fifty drags turn the
  // camera more than once round and drive it against the lower elevation stop after about 15, so
  // both rounding drift and a stop that altered the radius would show.
  for (int i = 0; i < 50; i++) drag(37, -23);
  const CameraRecord &c = CameraPosition;
  EXPECT_NEAR(130, std::sqrt(c.cx * c.cx + c.cy * c.cy + c.cz * c.cz), 0.01);
}

struct VerboseCase {
  int mode, meta, verbose;
  const char *output;
};

// Each row makes the same drag (1, 2). Modes 2 and 4 concern the camera's position, modes 5 and 6
// its aim; level 3 reports while level 2 stays silent, and mode 7 reports nothing even at level 3.
TEST_F(ViewTest, VerboseDragsReportPositionOrAim) {
  const VerboseCase cases[] = {
      {2, 0, 3, " CameraPosition =     1     2 0\n"},
      {2, 0, 2, ""},
      {4, 1, 3, ""},  // meta mode: no position report
      {5, 0, 3, " CameraPoint =     1     0 2\n"},
      {6, 0, 3, " CameraPoint =     0     2 0\n"},
      {7, 0, 3, ""},
  };
  for (const VerboseCase &c : cases) {
    SCOPED_TRACE(c.mode);
    reset_view_state();
    MoveMode = c.mode;
    meta_mode = c.meta;
    QZverbose = c.verbose;
    EXPECT_EQ(c.output, drag(1, 2));
  }
}

TEST_F(ViewTest, DragMovesAndTurnsNewestInstance) {
  MoveMode = 8;
  // ObjectList is null here, so this call passes if it returns without touching an instance.
  drag(5, 5);  // empty scene: nothing happens
  ObjectInstance older, newest;
  newest.next = &older;
  ObjectList = &newest;
  EXPECT_EQ("", drag(5, -7));
  EXPECT_FLOAT_EQ(5, newest.x);
  EXPECT_FLOAT_EQ(-7, newest.z);

  MoveMode = 9;
  // Only dx turns the instance, and with the opposite sign: 30 pixels to the right give -30, while
  // the right arrow increases the angle. The large dy would stand out if it were used.
  drag(30, 99);
  EXPECT_FLOAT_EQ(-30, newest.yrot);
  EXPECT_FLOAT_EQ(5, newest.x);
  EXPECT_FLOAT_EQ(0, older.x);
  EXPECT_EQ(0, CameraPosition.moved);
}

TEST_F(ViewTest, ClickRecordsPointer) {
  CameraPosition = {1, 2, 3, 4, 5, 6, 0, FOV, NEAR, FAR};
  // The two coordinates differ so that swapped ones would be noticed. The camera must stay exactly
  // as it was, as a click alone is not a drag.
  vpt_handle_mouse_click(0, 120, 45);
  EXPECT_EQ(120, MouselastX);
  EXPECT_EQ(45, MouselastY);
  expect_camera({1, 2, 3, 4, 5, 6, 0, FOV, NEAR, FAR}, CameraPosition);
}

}  // namespace
