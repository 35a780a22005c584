// The following camera, fitting the view to instances, the grid switch and
// the camera keys' help.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/settings.h"
#include "scene/scene.h"
#include "view/view.h"

// Keeps one follow record, which names an instance rather than pointing at it, and QZ_follow_step
// looks that name up again each time before it moves and aims the camera. Starting a follow or
// changing its mode clears the anchor, so the next step measures no displacement and only later
// steps carry the camera along. Fitting the view is separate: it backs the camera away from a
// bounding sphere along the direction it already looks.
FollowState QZ_follow;
int QZ_grid_shown = 0;
HeldName QZ_picked_name;

namespace {

// Assigning a fresh record releases the held name, so a pointer into it is dead after this.
void end_following() { QZ_follow = FollowState{}; }

HeldName held(const char *name) {
  size_t n = strlen(name) + 1;
  HeldName copy(new char[n]);
  memcpy(copy.get(), name, n);
  return copy;
}

// The active test comes first because an idle record holds no name for strcmp to read.
bool is_followed(const char *name) { return QZ_follow.active && strcmp(QZ_follow.name.get(), name) == 0; }

// Indexed by FollowMode's value, so the order must match the enum; QZ_follow_picked also cycles in
// this order.
const char *const mode_names[] = {"lookat", "chase", "orbit"};

// The orbit's turn each frame, as the automatic pan's.
float orbit_turn() { return float(0.001 * camera_speed * RotationDirection); }

// The camera moves by the instance's displacement since the last step.
void carry_camera(CameraRecord &cam, const float at[3]) {
  const float *last = QZ_follow.last_at;
  cam.cx += at[0] - last[0];
  cam.cy += at[1] - last[1];
  cam.cz += at[2] - last[2];
}

// The camera turns about the vertical through the instance, keeping its
// distance and height.
void turn_camera_about(CameraRecord &cam, const float at[3]) {
  double dx = double(cam.cx) - at[0], dz = double(cam.cz) - at[2];
  double r = std::sqrt(dx * dx + dz * dz);
  // The angle runs from +z towards +x, hence sine for x and cosine for z below: an offset of dx 3,
  // dz 4 gives r 5 and, before the turn, sine 0.6.
  double angle = std::atan2(dx, dz) + orbit_turn();
  cam.cx = float(at[0] + r * std::sin(angle));
  cam.cz = float(at[2] + r * std::cos(angle));
}

void aim_at(CameraRecord &cam, const float at[3]) {
  cam.px = at[0];
  cam.py = at[1];
  cam.pz = at[2];
  cam.moved = 1;
}

// The distance from the sphere's centre at which it fits the narrower of the
// view's two angles, and lies beyond the near limit.
float fitting_distance(const BoundingSphere &s, const CameraRecord &cam) {
  // fov is the full vertical angle in degrees, so 60 gives a half angle of pi/6.
  double half_v = double(cam.fov) * M_PI / 360;
  double aspect = double(WindowSizeX) / double(std::max(1, WindowSizeY));
  // A window taller than wide is limited by its horizontal angle: fov 90 at aspect 0.5 gives
  // atan(0.5), about 26.6 degrees instead of 45.
  double half = std::min(half_v, std::atan(std::tan(half_v) * aspect));
  // Sine rather than tangent, as the edge of the view touches the sphere at a tangent: radius 10
  // at a half angle of 30 degrees gives 20.
  double d = double(s.radius) / std::sin(half);
  return float(std::max(d, double(s.radius) + 2.0 * cam.minZ));
}

void follow_picked_in(FollowMode mode) { QZ_follow_start(QZ_picked_name.get(), mode); }

}  // namespace

void follow_reset() {
  end_following();
  QZ_grid_shown = 0;
  QZ_picked_name.reset();
}

const char *follow_mode_name(FollowMode mode) { return mode_names[int(mode)]; }

// Matches the whole word, case included; *mode is left untouched when false is returned.
bool follow_mode_named(const char *word, FollowMode *mode) {
  for (size_t i = 0; i < std::size(mode_names); i++) {
    if (strcmp(word, mode_names[i]) == 0) {
      *mode = FollowMode(i);
      return true;
    }
  }
  return false;
}

void QZ_follow_start(const char *name, FollowMode mode) {
  if (!is_followed(name)) {
    HeldName copy = held(name);  // name may be the record's own
    end_following();
    QZ_follow.active = true;
    QZ_follow.name = std::move(copy);
  }
  QZ_follow.mode = mode;
  QZ_follow.anchored = false;  // a new mode starts from where the camera is
  autopan = autotour = autozoom = 0;
  printf("Following %s (%s).\n", QZ_follow.name.get(), follow_mode_name(mode));
}

void QZ_follow_stop() {
  if (!QZ_follow.active) return;
  printf("Stopped following %s.\n", QZ_follow.name.get());
  end_following();
}

// With from_copy, an instance found by name becomes the anchor at its present position. Otherwise
// the follow stays active but unseen, and the next step does not carry the camera.
void QZ_follow_rewind(bool from_copy) {
  FollowState &f = QZ_follow;
  if (!f.active) return;
  const ObjectInstance *o = from_copy ? scene_instance_named(f.name.get()) : nullptr;
  f.seen = f.anchored = o != nullptr;
  if (o) f.last_at[0] = o->x, f.last_at[1] = o->y, f.last_at[2] = o->z;
}

void QZ_follow_step() {
  FollowState &f = QZ_follow;
  if (!f.active) return;
  const ObjectInstance *o = scene_instance_named(f.name.get());
  if (!o) {
    // A name not yet seen is waited for; only an instance that was there before and is now gone
    // ends the follow.
    if (f.seen) {
      printf("Stopped following %s: removed.\n", f.name.get());
      end_following();
    }
    return;
  }
  float at[3] = {o->x, o->y, o->z};
  CameraRecord &cam = CameraPosition;
  // Carrying comes before turning, so that the orbit's radius is measured from the instance's new
  // position; last_at is overwritten only after both.
  if (f.anchored && f.mode != FollowMode::lookat) carry_camera(cam, at);
  if (f.mode == FollowMode::orbit) turn_camera_about(cam, at);
  aim_at(cam, at);
  std::copy(at, at + 3, f.last_at);
  f.seen = f.anchored = true;
}

bool QZ_fit_view(const std::vector<const ObjectInstance *> &given) {
  std::vector<const ObjectInstance *> instances = given.empty() ? scene_pass_instances() : given;
  if (instances.empty()) return false;
  BoundingSphere s = instances_sphere(instances);
  CameraRecord &cam = CameraPosition;
  double dir[3] = {double(cam.px) - cam.cx, double(cam.py) - cam.cy, double(cam.pz) - cam.cz};
  double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (len == 0) {  // no direction yet: look down -z
    dir[2] = -1;
    len = 1;
  }
  float d = fitting_distance(s, cam);
  cam.cx = float(s.centre[0] - d * dir[0] / len);
  cam.cy = float(s.centre[1] - d * dir[1] / len);
  cam.cz = float(s.centre[2] - d * dir[2] / len);
  aim_at(cam, s.centre);
  // The far limit is only ever raised, to reach past the sphere's back: d 20 and radius 10 turn a
  // limit below 30 into 33.
  if (cam.maxZ < d + s.radius) {
    cam.maxZ = 1.1f * (d + s.radius);
    CameraLenseChanged = 1;
  }
  return true;
}

void QZ_follow_picked() {
  if (!QZ_picked_name || !scene_instance_named(QZ_picked_name.get())) {
    puts("No picked object to follow (pick one with i and a click).");
    return;
  }
  if (!is_followed(QZ_picked_name.get())) {
    follow_picked_in(FollowMode::lookat);
    return;
  }
  // Adding one modulo the table size wraps orbit (2) round to lookat (0).
  follow_picked_in(FollowMode((int(QZ_follow.mode) + 1) % int(std::size(mode_names))));
}

// The copy is made before the old name is released, so name may point into the old one.
void QZ_note_picked(const char *name) { QZ_picked_name = held(name); }

void QZ_set_grid(int on) { QZ_grid_shown = on ? 1 : 0; }

void QZ_camera_keys_help() {
  puts("\nCameras:");
  puts(" k. Follow the picked object; again: lookat, chase, orbit in turn.");
  puts(" j. Stop following.");
  puts(" v. Fit the view to all objects.");
  puts(" x. Show/hide the ground grid and axes.");
}
