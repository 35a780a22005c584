// Mouse camera control: a left-button drag steps the camera, its aim, its lens
// or the newest instance by the pointer's motion, as the viewing mode says.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/settings.h"
#include "scene/scene.h"
#include "view/view.h"

namespace {

CameraRecord &cam = CameraPosition;

using DragStep = void (*)(float dx, float dy);

// Elevation stays just short of straight up or down, where the view would flip.
constexpr float elevation_limit = 1.56f;

float clamp_elevation(float el) { return std::clamp(el, -elevation_limit, elevation_limit); }

void report_camera_position() {
  if (QZverbose > 2) printf(" CameraPosition = %5g %5g %g\n", cam.cx, cam.cy, cam.cz);
}

void report_camera_point() {
  if (QZverbose > 2) printf(" CameraPoint = %5g %5g %g\n", cam.px, cam.py, cam.pz);
}

void drag_fov(float dx, float) {
  cam.fov += 0.05f * dx;
  CameraLenseChanged = 1;
  printf(" FOV=%f\n", cam.fov);
}

void drag_near(float dx, float) {
  cam.minZ = cam.minZ + 0.005f * dx * cam.minZ;
  CameraLenseChanged = 1;
  printf(" minZ=%f\n", cam.minZ);
}

void drag_far(float dx, float) {
  cam.maxZ = cam.maxZ + 0.005f * dx * cam.maxZ;
  CameraLenseChanged = 1;
  printf(" maxZ=%f\n", cam.maxZ);
}

void drag_camera_zx(float dx, float dy) {
  cam.cz += dx;
  cam.cx += dy;
  cam.moved = 1;
  report_camera_position();
}

void drag_camera_xy(float dx, float dy) {
  cam.cx += dx;
  cam.cy += dy;
  cam.moved = 1;
  report_camera_position();
}

void drag_camera_and_aim(float dx, float dy) {
  cam.cx += dx;
  cam.px += dx;
  cam.cy += dy;
  cam.py += dy;
  cam.moved = 1;
  report_camera_position();
}

// Orbits the camera about the origin at its present distance; the aim stays.
void drag_orbit(float dx, float dy) {
  cam.moved = 1;
  float az = float(std::atan2(cam.cx, cam.cz) + dx / 180);
  float h = std::sqrt(cam.cx * cam.cx + cam.cz * cam.cz);
  float R = std::sqrt(cam.cy * cam.cy + h * h);
  float el = clamp_elevation(float(std::atan2(cam.cy, h) + 0.5 * dy / 180));
  cam.cy = R * std::sin(el);
  cam.cx = R * std::cos(el) * std::sin(az);
  cam.cz = R * std::cos(el) * std::cos(az);
  if (!meta_mode) report_camera_position();
}

void drag_aim_xz(float dx, float dy) {
  cam.px += dx;
  cam.pz += dy;
  cam.moved = 1;
  report_camera_point();
}

// Turns the aim about the camera in azimuth and elevation, keeping its distance.
void drag_turn_aim(float dx, float dy) {
  cam.moved = 1;
  cam.py += dy;
  report_camera_point();
  float ex = cam.cx - cam.px, ey = cam.cy - cam.py, ez = cam.cz - cam.pz;
  float R = std::sqrt(ex * ex + ey * ey + ez * ez);
  float az = float(std::atan2(ez, ex) + dx / 180);
  float el = clamp_elevation(float(std::atan2(ey, std::sqrt(ex * ex + ez * ez)) + dy / 180));
  cam.px = cam.cx - R * std::cos(el) * std::cos(az);
  cam.py = cam.cy - R * std::sin(el);
  cam.pz = cam.cz - R * std::cos(el) * std::sin(az);
}

// Dragging down moves camera and aim forward by a hundredth of their distance per pixel.
void drag_dolly(float, float dy) {
  cam.moved = 1;
  float vx = cam.px - cam.cx, vy = cam.py - cam.cy, vz = cam.pz - cam.cz;
  float s = 0.01f * dy;
  cam.cx += s * vx;
  cam.cy += s * vy;
  cam.cz += s * vz;
  cam.px += s * vx;
  cam.py += s * vy;
  cam.pz += s * vz;
}

void drag_newest(float dx, float dy) {
  if (!ObjectList) return;
  ObjectList->x += dx;
  ObjectList->z += dy;
}

void drag_rotate_newest(float dx, float) {
  if (ObjectList) ObjectList->yrot -= dx;
}

struct DragRow {
  DragStep normal, meta;
};

// Indexed by MoveMode; a null step does nothing.
const DragRow drag_table[] = {
    /* 0 */ {nullptr, nullptr},
    /* 1 */ {drag_camera_zx, drag_fov},
    /* 2 */ {drag_camera_xy, drag_near},
    /* 3 */ {drag_camera_and_aim, drag_far},
    /* 4 */ {drag_orbit, drag_orbit},
    /* 5 */ {drag_aim_xz, drag_aim_xz},
    /* 6 */ {drag_turn_aim, drag_turn_aim},
    /* 7 */ {drag_dolly, drag_dolly},
    /* 8 */ {drag_newest, drag_newest},
    /* 9 */ {drag_rotate_newest, drag_rotate_newest},
};

}  // namespace

void handle_mouse_input(int dx, int dy) {
  if (QZ_bar_dragging) {  // a scrub on the timeline bar moves no camera
    QZ_bar_drag(dx);
    return;
  }
  if (MoveMode < 0 || MoveMode >= int(std::size(drag_table))) return;
  const DragRow &row = drag_table[MoveMode];
  DragStep step = meta_mode ? row.meta : row.normal;
  if (step) step(float(dx), float(dy));
}

// The pump always passes 0 as the source.
void vpt_handle_mouse_click(int, int x, int y) {
  MouselastX = x;
  MouselastY = y;
  if (QZ_bar_press(x, y)) return;
  if (IdentifyObjects) QZ_SelectObject(x, y, WindowSizeX, WindowSizeY);
}
