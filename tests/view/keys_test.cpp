// Keyboard commands: arrow steps per viewing mode, the letter and digit keys,
// and the close-up clipping switch.
#include <unistd.h>

#include <cmath>
#include <string>

#include "capture/capture.h"
#include "render/render.h"
#include "support/support.h"
#include "view_test_util.h"

namespace {

// These codes coincide with the characters %, &, ' and (, so handle_key_input gets the same number
// for an arrow as for the typed character. That is why a string passed to press can contain % to
// mean the left arrow.
constexpr unsigned LEFT = 37, UP = 38, RIGHT = 39, DOWN = 40;

std::string press_code(unsigned code) {
  return output_of([=] { handle_key_input(code); });
}

// showmenu chooses its text by meta_mode, so the mode is set just for the call and then put back.
// A test can fetch both texts without changing the state it goes on to check.
std::string menu_text(int meta) {
  int saved = meta_mode;
  meta_mode = meta;
  std::string text = output_of(showmenu);
  meta_mode = saved;
  return text;
}

// One key press from a given start. A row that moves the camera or its aim expects moved = 1 and
// an untouched lens; a row that changes fov, minZ or maxZ expects moved = 0 and lens_changed = 1.
struct ArrowCase {
  const char *what;
  int mode;
  int meta;
  // Matters in mode 4, where left and right turn from this angle and not from the camera's own
  // azimuth. From (100, 50, 0) with 3.14159, one step right gives 3.14508, so the camera lands at
  // 100 * sin = -0.35 and 100 * cos = -100, still 100 units from the vertical axis.
  float view_angle;
  CameraRecord start;
  unsigned key;
  // The whole record is compared, so a field that should have stayed put is checked too. In mode
  // 7, left turns the camera to x = -0.0436, z = 100, and the aim follows at 0.53 of both: -0.0231
  // and 53.
  CameraRecord want;
  const char *output;
  int lens_changed;
};

// Record fields: cx cy cz px py pz moved fov minZ maxZ.
const ArrowCase arrow_cases[] = {
    {"fine step near (0,154,0)", 1, 0, 0, {0, 154, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, LEFT,
     {0, 154, -0.5f, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"full step far from it", 1, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, LEFT,
     {0, 500, -10, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 1 up lowers x", 1, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, UP,
     {-10, 500, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"meta 1 right widens fov", 1, 1, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, RIGHT,
     {0, 500, 0, 0, 0, 0, 0, 46, NEAR, FAR}, " FOV=46.000000\n", 1},
    {"meta 1 up does nothing", 1, 1, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, UP,
     {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, "", 0},
    {"mode 2 down stops at 60", 2, 0, 0, {0, 65, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, DOWN,
     {0, 60, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 2 up", 2, 0, 0, {0, 65, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, UP,
     {0, 75, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 2 right", 2, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, RIGHT,
     {10, 500, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"meta 2 left shrinks near", 2, 1, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, LEFT,
     {0, 500, 0, 0, 0, 0, 0, FOV, 9.5f, FAR}, " minZ=9.500000\n", 1},
    {"meta 2 up still moves camera", 2, 1, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, UP,
     {0, 510, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 3 down to the floor keeps aim", 3, 0, 0, {0, 70, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, DOWN,
     {0, 60, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 3 down above the floor", 3, 0, 0, {0, 100, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, DOWN,
     {0, 75, 0, 0, -5, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 3 up", 3, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, UP,
     {0, 525, 0, 0, 5, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 3 right moves camera and aim", 3, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, RIGHT,
     {5, 500, 0, 5, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"meta 3 right grows far", 3, 1, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, RIGHT,
     {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, 1050}, " maxZ=1050.000000\n", 1},
    {"mode 4 jumps to ViewAngle azimuth", 4, 0, 3.14159f, {100, 50, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, RIGHT,
     {-0.35f, 50, -100, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 4 up raises camera", 4, 0, 0, {100, 50, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, UP,
     {100, 60, 0, 0, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"'%' in mode 5 acts as left", 5, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, '%',
     {0, 500, 0, -5, 0, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 5 up", 5, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, UP,
     {0, 500, 0, 0, 0, 10, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 6 turns aim about camera", 6, 0, 0, {0, 500, 0, -100, 0, 0, 0, FOV, NEAR, FAR}, RIGHT,
     {0, 500, 0, -99.9986f, 0, -0.5236f, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 6 down lowers aim", 6, 0, 0, {0, 500, 0, -100, 0, 0, 0, FOV, NEAR, FAR}, DOWN,
     {0, 500, 0, -100, -10, 0, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 7 left orbits, aim at 0.53", 7, 0, 0, {0, 50, 100, 0, 0, 0, 0, FOV, NEAR, FAR}, LEFT,
     {-0.0436f, 50, 100, -0.0231f, 0, 53, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 7 up scales by 1.01", 7, 0, 0, {100, 200, 0, 10, 20, 30, 0, FOV, NEAR, FAR}, UP,
     {101, 202, 0, 10.1f, 20.2f, 30.3f, 1, FOV, NEAR, FAR}, "", 0},
    {"mode 0 does nothing", 0, 0, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, LEFT,
     {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, "", 0},
    {"meta mode leaves mode 5 alone", 5, 1, 0, {0, 500, 0, 0, 0, 0, 0, FOV, NEAR, FAR}, DOWN,
     {0, 500, 0, 0, 0, -10, 1, FOV, NEAR, FAR}, "", 0},
};

TEST_F(ViewTest, ArrowKeysStepByMode) {
  for (const ArrowCase &c : arrow_cases) {
    SCOPED_TRACE(c.what);
    // The reset comes before the row's own values are set, so neither the previous row's mode nor
    // its lens flag leaks into this one.
    reset_view_state();
    MoveMode = c.mode;
    meta_mode = c.meta;
    ViewAngle = c.view_angle;
    CameraPosition = c.start;
    EXPECT_EQ(c.output, press_code(c.key));
    expect_camera(c.want, CameraPosition);
    EXPECT_EQ(c.lens_changed, CameraLenseChanged);
  }
}

TEST_F(ViewTest, Mode4KeysContinueFromTheSharedViewAngle) {
  MoveMode = 4;
  CameraPosition = {0, 50, 100, 0, 0, 0, 0, FOV, NEAR, FAR};
  // The camera stands at azimuth 0, which disagrees with this angle on purpose. One step left
  // gives 0.99651, so the camera jumps to about x = 83.96, z = 54.32 instead of moving slightly
  // from where it was.
  ViewAngle = 1.0f;  // wherever the automatic pan left it
  press_code(LEFT);
  EXPECT_NEAR(1.0f - 0.0034906555f, ViewAngle, 1e-6);
  EXPECT_NEAR(100 * std::sin(ViewAngle), CameraPosition.cx, 1e-3);
  EXPECT_NEAR(100 * std::cos(ViewAngle), CameraPosition.cz, 1e-3);
}

// The r key selects mode 10, and the % that follows arrives as a left arrow, so one string both
// enters the mode and takes the first step.
TEST_F(ViewTest, RateModeScalesTimeRate) {
  EXPECT_EQ("Adjust speed with up/down arrow-keys.\n Time-rate = 0.9 x realtime.\n",
            press("r%"));
  EXPECT_EQ(10, MoveMode);
  EXPECT_FLOAT_EQ(0.9f, time_rate);
  EXPECT_EQ(" Time-rate = 0.99 x realtime.\n", press_code(UP));
  EXPECT_EQ(" Time-rate = 1.089 x realtime.\n", press_code(RIGHT));
  press_code(DOWN);
  // Steps multiply by 1.1 or 0.9, so a step up and a step down do not cancel: 0.9 * 1.1 * 1.1 *
  // 0.9 = 0.9801.
  EXPECT_NEAR(0.9801, time_rate, 1e-5);
  EXPECT_EQ(0, CameraPosition.moved);
}

TEST_F(ViewTest, NewestInstanceKeys) {
  MoveMode = 8;
  // ObjectList is null here, so the handler has to check it before touching an instance. The order
  // in which the two presses are evaluated is unspecified, which does no harm as both must print
  // nothing.
  EXPECT_EQ("", press_code(RIGHT) + press_code(UP));  // empty scene: nothing at all

  // Two linked instances show which one the keys act on: the head of ObjectList, here newest. The
  // older one stays at zero and is checked at the end.
  ObjectInstance older, newest;
  older.next = nullptr;
  newest.next = &older;
  ObjectList = &newest;
  EXPECT_EQ("50 0\n", press_code(RIGHT));
  EXPECT_EQ("50 50\n", press_code(UP));
  EXPECT_EQ("0 50\n", press_code(LEFT));
  EXPECT_EQ("0 0\n", press_code(DOWN));
  press_code(DOWN);
  EXPECT_FLOAT_EQ(-50, newest.z);

  MoveMode = 9;
  EXPECT_EQ("", press_code(LEFT));
  EXPECT_FLOAT_EQ(-10, newest.yrot);
  // Up must have no effect in mode 9. The angle goes from -10 by two right steps of 10 to exactly
  // 10, so a turn caused by this press would show in the sum.
  press_code(UP);
  press_code(RIGHT);
  press_code(RIGHT);
  EXPECT_FLOAT_EQ(10, newest.yrot);

  EXPECT_FLOAT_EQ(0, older.x);
  EXPECT_FLOAT_EQ(0, older.yrot);
  EXPECT_EQ(0, CameraPosition.moved);
}

// Keys whose effect is one value and what they print; each row starts afresh.
struct KeyCase {
  const char *keys;
  // Reads the global after the keys have been pressed. Returning double lets int and float
  // settings share one table; the 1e-6 tolerance at the comparison absorbs the float rounding of
  // 1.1 and 0.9.
  double (*value)();
  double want;
  const char *output;
};

// Several rows pin down the order of events within a key. With "/a" the first key turns the echo
// on and the second is reported; with "//" the second slash is still reported as 47 although it
// turns the echo off. Likewise the second c prints the coordinates once more while switching them
// off.
const KeyCase key_cases[] = {
    {"7", [] { return double(MoveMode); }, 7, ""},
    {"30", [] { return double(MoveMode); }, 0, ""},
    {"=", [] { return double(camera_speed); }, 1.1, "camera_speed = 1.1\n"},
    {"`", [] { return double(camera_speed); }, 0.9, "camera_speed = 0.9\n"},
    {"+~", [] { return double(camera_speed); }, 1, ""},  // shifted keys do nothing
    {"-", [] { return double(RotationDirection); }, -1, ""},
    {"--", [] { return double(RotationDirection); }, 1, ""},
    {"e", [] { return double(QZverbose); }, 3, ""},
    {"ee", [] { return double(QZverbose); }, 0, ""},
    {"/a", [] { return double(showkey); }, 1, "ks=97\n"},
    {"//", [] { return double(showkey); }, 0, "ks=47\n"},
    {"cc", [] { return double(showcameracoords); }, 0,
     " Camera = (    0     0     0), Point = (    0     0     0)\n"
     " Camera = (    0     0     0), Point = (    0     0     0)\n"},
    {"F", [] { return double(freeze_mode); }, 0, ""},  // letters are case-sensitive
    {"\x7f", [] { return double(MoveMode); }, 0, ""},
};

TEST_F(ViewTest, LetterAndDigitKeys) {
  for (const KeyCase &c : key_cases) {
    SCOPED_TRACE(c.keys);
    reset_view_state();
    EXPECT_EQ(c.output, press(c.keys));
    EXPECT_NEAR(c.want, c.value(), 1e-6);
  }
}

TEST_F(ViewTest, CameraCoordinatesUseTheirFormat) {
  // Numbers are padded to five characters, and 123456 needs six, so this record shows that a wide
  // number pushes the text along and is not cut.
  CameraPosition = {1.5f, -2, 123456, 0.25f, 7, -8, 0, FOV, NEAR, FAR};
  EXPECT_EQ(" Camera = (  1.5    -2 123456), Point = ( 0.25     7    -8)\n", press("c"));
  EXPECT_EQ(1, showcameracoords);
}

TEST_F(ViewTest, HelpAndMetaKeys) {
  std::string normal = menu_text(0), meta = menu_text(1);
  // Position 0 means the text begins with this heading; the rest of the normal menu is left
  // unchecked here.
  EXPECT_EQ(0u, normal.find("\nModes:  (Change by pressing number/letter key.)\n"));
  EXPECT_EQ("\tMeta Functions:\n\t 1. View Angle (FOV)\n\t 2. Near-Field Limit\n\t 3. Far-Field Limit\n"
            "\t m. Toggle back to non-meta mode.\n",
            meta);

  EXPECT_EQ(normal, press("h").substr(0, normal.size())) << "the time-travel keys' help follows";
  // The m key flips meta_mode before it prints, so the menu shown is that of the mode just
  // entered.
  EXPECT_EQ(meta, press("m"));
  EXPECT_EQ(1, meta_mode);
  EXPECT_EQ(normal, press("m"));
  EXPECT_EQ(0, meta_mode);

  EXPECT_EQ(normal, press("f"));
  EXPECT_EQ(1, freeze_mode);
  EXPECT_EQ(normal, press("f"));
  EXPECT_EQ(0, freeze_mode);
}

TEST_F(ViewTest, IdentifyKeyTogglesAndSays) {
  EXPECT_EQ("Identify object by mouse-click.\n", press("i"));
  EXPECT_EQ(1, IdentifyObjects);
  EXPECT_EQ("Normal mode.  (Not identifying objects by mouse-click.)\n", press("i"));
  EXPECT_EQ(0, IdentifyObjects);
}

TEST_F(ViewTest, OriginKeyAimsAtDefinedOrigin) {
  QZ_Origin[0] = 1.5f;
  QZ_Origin[1] = -2;
  QZ_Origin[2] = 300;
  CameraPosition = {10, 20, 30, 4, 5, 6, 0, FOV, NEAR, FAR};
  EXPECT_EQ("Pointing camera at defined origin (1.5 -2 300).\n", press("o"));
  expect_camera({10, 20, 30, 1.5f, -2, 300, 1, FOV, NEAR, FAR}, CameraPosition);
}

TEST_F(ViewTest, AutomaticMotionsExcludeEachOther) {
  // A phase left over from an earlier zoom. Switching the zoom on must restart it at -2, the phase
  // that leaves close-up.
  autozoomphase = 5;
  press("z");
  EXPECT_EQ(1, autozoom);
  EXPECT_EQ(-2, autozoomphase);

  press("t");
  EXPECT_EQ(1, autotour);
  EXPECT_EQ(0, autozoom);

  // Set by hand so that the zero expected after s proves that the key clears it.
  CameraPosition.moved = 1;
  press("s");
  EXPECT_EQ(1, autopan);
  EXPECT_EQ(0, autotour);
  EXPECT_EQ(0, CameraPosition.moved);

  press("z");
  EXPECT_EQ(0, autopan);
  EXPECT_EQ(1, autozoom);
  press("z");
  EXPECT_EQ(0, autozoom);
}

TEST_F(ViewTest, PanKeyDuringZoomRestoresNormalClipping) {
  // The near limit of 16 gives a round close-up value: 16 * 0.0625 = 1. The far limit shrinks to
  // 0.8 of itself.
  CameraPosition = {0, 0, 100, 0, 0, 0, 0, FOV, 16, FAR};
  press("z");
  CloseUpMode(1);  // as the running zoom does
  ASSERT_FLOAT_EQ(1, CameraPosition.minZ);
  // CloseUpMode has just raised this flag. Clearing it makes the check after s depend on what the
  // key itself does.
  CameraLenseChanged = 0;

  press("s");
  EXPECT_EQ(0, autozoom);
  EXPECT_EQ(1, autopan);
  EXPECT_FLOAT_EQ(16, CameraPosition.minZ);
  EXPECT_FLOAT_EQ(FAR, CameraPosition.maxZ);
  EXPECT_EQ(1, CameraLenseChanged);
  EXPECT_EQ(0, CloseUpState);

  CameraLenseChanged = 0;
  press("t");  // already normal: the lens stays
  EXPECT_FLOAT_EQ(16, CameraPosition.minZ);
  EXPECT_EQ(0, CameraLenseChanged);
}

// Each direction is requested twice because the limits are scaled, not stored. Without the check
// on CloseUpState a second call would take minZ from 1 to 0.0625 on the way in, and from 16 to 256
// on the way out.
TEST_F(ViewTest, CloseUpSwitchActsOncePerState) {
  CameraPosition.minZ = 16;
  CameraPosition.maxZ = 1000;
  CloseUpMode(1);
  CloseUpMode(1);
  EXPECT_FLOAT_EQ(1, CameraPosition.minZ);
  EXPECT_FLOAT_EQ(800, CameraPosition.maxZ);
  EXPECT_EQ(1, CloseUpState);
  EXPECT_EQ(1, CameraLenseChanged);

  CloseUpMode(0);
  CloseUpMode(0);
  EXPECT_FLOAT_EQ(16, CameraPosition.minZ);
  EXPECT_FLOAT_EQ(1000, CameraPosition.maxZ);
  EXPECT_EQ(0, CloseUpState);
}

TEST_F(ViewTest, QuitKeyExits) {
  // The key ends the process, so the statement runs in a child process and the test runner
  // survives to check the exit code.
  EXPECT_EXIT(handle_key_input('q'), testing::ExitedWithCode(0), "");
}

TEST_F(ViewTest, PictureKeySnapsThePicture) {
  open_test_window(64, 32);
  std::string dir = make_temp_dir();
  // The picture is written under a relative name, so the test moves to its own directory first.
  ASSERT_EQ(0, chdir(dir.c_str()));
  // The key only requests the picture and prints nothing. The next QZ_DrawFrame writes the file,
  // reports it and advances picture_count from 1 to 2.
  EXPECT_EQ("", press("p"));
  EXPECT_EQ("Snapped picture to 'picture00001.ppm'\n", output_of(QZ_DrawFrame));
  EXPECT_EQ(2, picture_count);
  EXPECT_EQ(0u, read_file(dir + "/picture00001.ppm").find("P6\n64 32\n255\n"));
}

}  // namespace
