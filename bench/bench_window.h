// The benchmarks' window: the viewer's own, on the offscreen driver, opened
// once per program, at the default size unless asked, as start-up opens it.
#pragma once

#include <GL/gl.h>

#include "app/app.h"
#include "geometry/geometry.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"

inline void open_window_once(int width = 800, int height = 500) {
  static bool opened = false;
  if (opened) return;
  platform_use_offscreen(true);
  WindowSizeX = width;
  WindowSizeY = height;
  QZinitWindow(WindowSizeX, WindowSizeY, 0, nullptr);
  QZinitLighting();
  glViewport(0, 0, WindowSizeX, WindowSizeY);
  opened = true;
}

// The window with an empty scene: each repetition defines into a scene of its
// own, so the definitions of the last do not use up the scene's total of mesh
// triangles and cut this one's spheres short.
inline void open_window_on_empty_scene() {
  open_window_once();
  scene_reset();
  geometry_reset();
}
