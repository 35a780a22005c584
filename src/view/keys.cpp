// Keyboard commands: letter and digit keys from one table, and the arrow keys
// whose meaning depends on the viewing mode, from a second table. Codes
// neither uses go to the time-travel keys (timebar.cpp).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/settings.h"
#include "capture/capture.h"
#include "scene/scene.h"
#include "view/view.h"
#include "platform/platform.h"

namespace {

CameraRecord &cam = CameraPosition;

// ---- Arrow keys ----
// Each arrow is an axis and a sign: left/right is the horizontal axis (left
// -1, right +1), up/down the vertical one (up +1, down -1). k is the step
// factor, small near the point (0, 154, 0) so the camera can be placed finely there.
using ArrowStep = void (*)(float sign, float k);

float step_factor() {
  double nearness = std::fabs(cam.cx) + std::fabs(cam.cz) + 10 * std::fabs(cam.cy - 154);
  return nearness < 100 ? 0.05f : 1.0f;
}

// The arrow keys keep the camera at least this high when stepping down.
constexpr float lowest_camera_y = 60;

// Azimuth steps of the modes 4, 6 and 7: 0.2, 0.3 and 0.025 degrees.
constexpr double orbit_step = 0.0034906555555555556;
constexpr double turn_aim_step = 0.005235983333333333;
constexpr double zoom_orbit_step = 0.00043633194444444445;

void orbit_to_view_angle() {
  float r = std::sqrt(cam.cx * cam.cx + cam.cz * cam.cz);
  cam.cx = float(r * std::sin(ViewAngle));
  cam.cz = float(r * std::cos(ViewAngle));
}

void camera_zx_horizontal(float s, float k) { cam.cz += s * 10 * k; cam.moved = 1; }
void camera_zx_vertical(float s, float k) { cam.cx -= s * 10 * k; cam.moved = 1; }

void fov_step(float s, float) {
  cam.fov += s;
  CameraLenseChanged = 1;
  printf(" FOV=%f\n", cam.fov);
}

void camera_xy_horizontal(float s, float k) { cam.cx += s * 10 * k; cam.moved = 1; }
void camera_xy_vertical(float s, float k) {
  cam.cy += s * 10 * k;
  if (s < 0 && cam.cy < lowest_camera_y) cam.cy = lowest_camera_y;
  cam.moved = 1;
}

double lens_factor(float s) { return s < 0 ? 0.95 : 1.05; }

void near_step(float s, float) {
  cam.minZ *= lens_factor(s);
  CameraLenseChanged = 1;
  printf(" minZ=%f\n", cam.minZ);
}

void far_step(float s, float) {
  cam.maxZ *= lens_factor(s);
  CameraLenseChanged = 1;
  printf(" maxZ=%f\n", cam.maxZ);
}

void translate_horizontal(float s, float k) {
  cam.cx += s * 5 * k;
  cam.px += s * 5 * k;
  cam.moved = 1;
}

// Going down stops at the lowest height; the aim stays put once it is reached.
void translate_vertical(float s, float k) {
  cam.cy += s * 25 * k;
  if (s < 0 && cam.cy < lowest_camera_y) {
    cam.cy = lowest_camera_y;
  } else {
    cam.py += s * 5 * k;
  }
  cam.moved = 1;
}

void orbit_horizontal(float s, float) {
  ViewAngle = float(ViewAngle + s * orbit_step);
  orbit_to_view_angle();
  cam.moved = 1;
}

void camera_height(float s, float k) { cam.cy += s * 10 * k; cam.moved = 1; }

void aim_x(float s, float k) { cam.px += s * 5 * k; cam.moved = 1; }
void aim_z(float s, float k) { cam.pz += s * 10 * k; cam.moved = 1; }

// Turns the aim point about the camera in the horizontal plane, keeping its distance.
void turn_aim(float s, float) {
  float dx = cam.cx - cam.px;
  float dz = cam.cz - cam.pz;
  float r = std::sqrt(dx * dx + dz * dz);
  ViewAngle = float(std::atan2(dz, dx) + s * turn_aim_step);
  cam.px = float(cam.cx - r * std::cos(ViewAngle));
  cam.pz = float(cam.cz - r * std::sin(ViewAngle));
  cam.moved = 1;
}

void aim_height(float s, float k) { cam.py += s * 10 * k; cam.moved = 1; }

void zoom_orbit(float s, float) {
  ViewAngle = float(ViewAngle + s * zoom_orbit_step);
  orbit_to_view_angle();
  cam.px = float(0.53 * cam.cx);
  cam.pz = float(0.53 * cam.cz);
  cam.moved = 1;
}

void zoom_scale(float s, float) {
  for (float *v : {&cam.cx, &cam.cy, &cam.cz, &cam.px, &cam.py, &cam.pz}) *v = float(*v + s * 0.01 * *v);
  cam.moved = 1;
}

// The newest instance is the head of ObjectList; moving it is no camera change.
void move_newest(float ObjectInstance::*field, float delta) {
  ObjectInstance *obj = ObjectList;
  if (!obj) return;
  obj->*field += delta;
  printf("%g %g\n", obj->x, obj->z);
}

void newest_x(float s, float) { move_newest(&ObjectInstance::x, s * 50); }
void newest_z(float s, float) { move_newest(&ObjectInstance::z, s * 50); }

void rotate_newest(float s, float) {
  if (ObjectList) ObjectList->yrot += s * 10;
}

void time_rate_step(float s, float) {
  time_rate *= s > 0 ? 1.1 : 0.9;
  printf(" Time-rate = %g x realtime.\n", time_rate);
}

struct ArrowRow {
  ArrowStep horizontal, vertical;            // outside meta mode
  ArrowStep meta_horizontal, meta_vertical;  // in meta mode
};

// Indexed by MoveMode; a null step does nothing.
const ArrowRow arrow_table[] = {
    /* 0 */ {nullptr, nullptr, nullptr, nullptr},
    /* 1 */ {camera_zx_horizontal, camera_zx_vertical, fov_step, nullptr},
    /* 2 */ {camera_xy_horizontal, camera_xy_vertical, near_step, camera_xy_vertical},
    /* 3 */ {translate_horizontal, translate_vertical, far_step, translate_vertical},
    /* 4 */ {orbit_horizontal, camera_height, orbit_horizontal, camera_height},
    /* 5 */ {aim_x, aim_z, aim_x, aim_z},
    /* 6 */ {turn_aim, aim_height, turn_aim, aim_height},
    /* 7 */ {zoom_orbit, zoom_scale, zoom_orbit, zoom_scale},
    /* 8 */ {newest_x, newest_z, newest_x, newest_z},
    /* 9 */ {rotate_newest, nullptr, rotate_newest, nullptr},
    /* 10 */ {time_rate_step, time_rate_step, time_rate_step, time_rate_step},
};

constexpr unsigned key_left = 37, key_up = 38, key_right = 39, key_down = 40;

void handle_arrow(unsigned code, float k) {
  if (MoveMode < 0 || MoveMode >= int(std::size(arrow_table))) return;
  const ArrowRow &row = arrow_table[MoveMode];
  bool horizontal = code == key_left || code == key_right;
  float sign = (code == key_right || code == key_up) ? 1.0f : -1.0f;
  ArrowStep step = horizontal ? (meta_mode ? row.meta_horizontal : row.horizontal)
                              : (meta_mode ? row.meta_vertical : row.vertical);
  if (step) step(sign, k);
}

// ---- Other keys ----
void toggle(int &flag) { flag = !flag; }

void reverse_pan(unsigned) { RotationDirection = -RotationDirection; }
void toggle_showkey(unsigned) { toggle(showkey); }
void select_mode(unsigned code) { MoveMode = int(code - '0'); }

void faster_camera(unsigned) {
  camera_speed *= 1.1;
  printf("camera_speed = %g\n", camera_speed);
}

void slower_camera(unsigned) {
  camera_speed *= 0.9;
  printf("camera_speed = %g\n", camera_speed);
}

void camera_coords(unsigned) {
  toggle(showcameracoords);
  printf(" Camera = (%5g %5g %5g), Point = (%5g %5g %5g)\n", cam.cx, cam.cy, cam.cz, cam.px, cam.py, cam.pz);
}

// Level 3 shows the frame-rate statistics.
void frame_stats(unsigned) { QZverbose = QZverbose ? 0 : 3; }

void freeze(unsigned) {
  toggle(freeze_mode);
  showmenu();
}

void help(unsigned) {
  showmenu();
  QZ_time_travel_help();
  QZ_camera_keys_help();
}

void identify(unsigned) {
  toggle(IdentifyObjects);
  puts(IdentifyObjects ? "Identify object by mouse-click."
                       : "Normal mode.  (Not identifying objects by mouse-click.)");
}

void meta(unsigned) {
  toggle(meta_mode);
  showmenu();
}

void aim_at_origin(unsigned) {
  cam.px = QZ_Origin[0];
  cam.py = QZ_Origin[1];
  cam.pz = QZ_Origin[2];
  cam.moved = 1;
  printf("Pointing camera at defined origin (%g %g %g).\n", QZ_Origin[0], QZ_Origin[1], QZ_Origin[2]);
}

void snap(unsigned) { snapPicture(); }

void follow_picked(unsigned) { QZ_follow_picked(); }
void unfollow(unsigned) { QZ_follow_stop(); }
void toggle_grid(unsigned) { QZ_set_grid(!QZ_grid_shown); }

void fit(unsigned) {
  if (!QZ_fit_view({})) puts("No objects to fit the view to.");
}
void quit(unsigned) { platform_exit(0); }

void rate_mode(unsigned) {
  MoveMode = 10;
  puts("Adjust speed with up/down arrow-keys.");
}

// The three automatic motions exclude each other; pan and tour leave the close-up lens.
void pan(unsigned) {
  toggle(autopan);
  autozoom = 0;
  autotour = 0;
  cam.moved = 0;
  CloseUpMode(0);
}

void tour(unsigned) {
  toggle(autotour);
  autopan = 0;
  autozoom = 0;
  CloseUpMode(0);
}

void zoom(unsigned) {
  autopan = 0;
  autotour = 0;
  toggle(autozoom);
  autozoomphase = -2;
}

struct KeyCommand {
  unsigned first, last;  // range of codes
  void (*run)(unsigned code);
};

const KeyCommand key_table[] = {
    {'-', '-', reverse_pan},
    {'/', '/', toggle_showkey},
    {'0', '9', select_mode},
    {'=', '=', faster_camera},
    {'`', '`', slower_camera},
    {'c', 'c', camera_coords},
    {'e', 'e', frame_stats},
    {'f', 'f', freeze},
    {'h', 'h', help},
    {'i', 'i', identify},
    {'j', 'j', unfollow},
    {'k', 'k', follow_picked},
    {'m', 'm', meta},
    {'o', 'o', aim_at_origin},
    {'p', 'p', snap},
    {'q', 'q', quit},
    {'r', 'r', rate_mode},
    {'s', 's', pan},
    {'t', 't', tour},
    {'v', 'v', fit},
    {'x', 'x', toggle_grid},
    {'z', 'z', zoom},
};

}  // namespace

void handle_key_input(unsigned code) {
  float k = step_factor();
  if (showkey) printf("ks=%d\n", int(code));
  if (QZ_time_entry_open) {  // every key goes to the typed time until Enter or Escape
    QZ_time_entry_key(code);
    return;
  }
  if (code >= key_left && code <= key_down) {
    handle_arrow(code, k);
    return;
  }
  for (const KeyCommand &key : key_table) {
    if (code >= key.first && code <= key.last) {
      key.run(code);
      return;
    }
  }
  QZ_time_travel_key(code);
}
