// The reset of the whole viewer, subsystem by subsystem.
#include "app/app.h"

#include "capture/capture.h"
#include "geometry/geometry.h"
#include "image/image.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"
#include "script/script.h"
#include "text/text.h"
#include "timeline/timeline.h"
#include "view/view.h"

void app_reset() {
  settings_reset();
  pump_reset();
  frame_reset();
  seek_reset();
  checkpoint_reset();
  gltf_reset();
}

void reset_all_but_platform() {
  timeline_reset();  // first: queued events name instances and carriers
  timeline_marks_reset();
  scene_reset();
  geometry_reset();
  render_reset();
  text_reset();
  image_reset();
  script_reset();
  input_reset();
  view_reset();
  capture_reset();
  app_reset();
}

void reset_viewer() {
  reset_all_but_platform();
  platform_reset();  // last: closing the context deletes its lists and textures
}
