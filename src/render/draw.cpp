// Drawing one frame: the perspective scene pass and the fixed screen overlay
// pass over the same instance lists, then the buffer swap.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/settings.h"
#include "capture/capture.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"
#include "text/text.h"
#include "timeline/timeline.h"
#include "view/view.h"

int QZ_cull_instances = 1;

void draw_reset() { QZ_cull_instances = 1; }

namespace {

// Steps a highlight countdown once per frame in which the instance is drawn.
void advance_scale_state(ObjectInstance *o) {
  if (o->scaled > 1) {
    if (--o->scaled == 1) o->scaled = 0;
  } else if (o->scaled < 0) {
    if (++o->scaled == 0) {
      // The instance had a scale of its own before the highlight: restore it.
      o->scaled = 1;
      o->xscale /= 1.5f;
      o->yscale /= 1.5f;
      o->zscale /= 1.5f;
    }
  }
}

// The scene pass's view volume and the extents of the types that have one,
// by display list. A skipped instance still owes what its list would have
// left in the lighting state; that is settled before anything else draws.
struct Culling {
  bool on = false;
  float planes[6][4];  // inside where a x + b y + c z + d >= 0, (a, b, c) of length 1
  std::vector<const TypeExtent *> by_list;
  const TypeExtent *owed = nullptr;
  bool captions_waiting = false;  // some list may be a caption's not compiled yet
};

// The planes of the volume that the loaded projection and view show.
void load_view_planes(Culling &c) {
  float p[16], m[16], clip[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 4; row++) {
      float sum = 0;
      for (int k = 0; k < 4; k++) sum += p[k * 4 + row] * m[col * 4 + k];
      clip[col * 4 + row] = sum;
    }
  for (int i = 0; i < 6; i++) {
    int axis = i / 2;
    float sign = i % 2 ? -1.0f : 1.0f;
    float *plane = c.planes[i];
    for (int col = 0; col < 4; col++) plane[col] = clip[col * 4 + 3] + sign * clip[col * 4 + axis];
    float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    for (int k = 0; k < 4; k++) plane[k] = len > 0 ? plane[k] / len : (k == 3 ? 1.0f : 0.0f);
  }
}

// The extents by display list are wanted by culling and by instances drawn
// in their own colour, which leave the lighting state as their list would.
Culling scene_culling() {
  Culling c;
  c.on = QZ_cull_instances != 0;
  if (c.on) load_view_planes(c);
  c.by_list = extents_by_list();
  return c;
}

const TypeExtent *extent_of(const Culling &c, const ObjectInstance *o) {
  if (o->dlist < 0 || size_t(o->dlist) >= c.by_list.size()) return nullptr;
  return c.by_list[size_t(o->dlist)];
}

// The type's extent when the whole instance lies outside the view volume.
const TypeExtent *outside_view(const Culling &c, const ObjectInstance *o) {
  const TypeExtent *e = c.on ? extent_of(c, o) : nullptr;
  if (!e) return nullptr;
  float r = instance_reach(o, *e);
  for (const float *pl : c.planes)
    if (pl[0] * o->x + pl[1] * o->y + pl[2] * o->z + pl[3] < -r) return e;
  return nullptr;
}

// Leaves the lighting state as the last skipped instance's list would have.
void settle_owed_state(Culling &c) {
  if (!c.owed) return;
  const LightingLeft &left = c.owed->left;
  if (left.sets_diffuse) glMaterialfv(GL_FRONT, GL_DIFFUSE, left.diffuse);
  if (left.sets_normal) glNormal3fv(left.normal);
  c.owed = nullptr;
}

void call_instance_list(const ObjectInstance *o, const Culling &c) {
  if (c.captions_waiting)
    call_object_list(o->dlist);
  else
    glCallList(GLuint(o->dlist));
}

// The list with the instance's colour tracked as the front diffuse material,
// which the list's own material calls then leave alone: the same lighting as
// a type of that colour. Afterwards the material and the current colour are
// as the list alone leaves them (when its extent says so; else as before).
void call_in_own_colour(const ObjectInstance *o, const Culling &c) {
  float diffuse[4], colour[4];
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glColorMaterial(GL_FRONT, GL_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glColor4fv(o->colour);
  call_instance_list(o, c);
  glDisable(GL_COLOR_MATERIAL);
  glColor4fv(colour);
  const TypeExtent *e = extent_of(c, o);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, e && e->left.sets_diffuse ? e->left.diffuse : diffuse);
}

void draw_instance(ObjectInstance *o, Culling &c) {
  if (const TypeExtent *e = outside_view(c, o)) {
    if (e->left.sets_diffuse || e->left.sets_normal) c.owed = e;
    advance_scale_state(o);  // the countdown runs as if it had been drawn
    return;
  }
  settle_owed_state(c);
  glPushMatrix();
  glTranslatef(o->x, o->y, o->z);
  if (o->xrot != 0) glRotatef(o->xrot, 1, 0, 0);
  if (o->yrot != 0) glRotatef(o->yrot, 0, 1, 0);
  if (o->zrot != 0) glRotatef(o->zrot, 0, 0, 1);
  // Scaling stretches the lists' unit normals with the geometry, which would
  // darken or brighten the lighting; only scaled instances pay for renormalising.
  const bool scaled = o->scaled != 0;
  if (scaled) {
    glScalef(o->xscale, o->yscale, o->zscale);
    advance_scale_state(o);
    glEnable(GL_NORMALIZE);
  }
  if (o->own_colour)
    call_in_own_colour(o, c);
  else
    call_instance_list(o, c);
  if (scaled) glDisable(GL_NORMALIZE);
  glPopMatrix();
}

void draw_opaque_instances(int pass, Culling &c) {
  for (ObjectInstance *o = ObjectList; o; o = o->next) {
    if (instance_transparency(o) == 0 && o->bgnfg == pass) draw_instance(o, c);
  }
  settle_owed_state(c);
}

// Unsorted and with depth writes on: the blend adds each one onto what is drawn.
void draw_transparent_instances(int pass, Culling &c) {
  if (!TransparentObjList) return;
  glEnable(GL_BLEND);
  for (TransparentObj *t = TransparentObjList; t; t = t->next) {
    if (t->obj->bgnfg == pass) draw_instance(t->obj, c);
  }
  settle_owed_state(c);
  glDisable(GL_BLEND);
}

void end_frame() {
  QZ_antialias_resolve();
  // The drawn buffer is undefined once swapped, so pictures are read now.
  if (frameCaptureOn()) grabMovieFrame();
  writeRequestedSnaps();
  if (QZdoubleBuffer)
    platform_swap_buffers();
  else
    glFlush();
}

// Lens and view from the camera record, each only when it has changed.
void load_camera() {
  CameraRecord &c = CameraPosition;
  if (CameraLenseChanged) {
    QZsetViewBox(c.fov, float(WindowSizeX) / float(WindowSizeY), c.minZ, c.maxZ);
    CameraLenseChanged = 0;
    c.moved = 1;
  }
  if (!c.moved) return;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  QZsetCameraPosition(c.cx, c.cy, c.cz, c.px, c.py, c.pz, 0, 1, 0);
  c.moved = 0;
  if (showcameracoords)
    printf(" Camera = (%5g %5g %5g), Point = (%5g %5g %5g)\n", c.cx, c.cy, c.cz, c.px, c.py, c.pz);
  QZ_Test_TextAngles();
}

// Overlay x runs 0..100 left to right and y 0..-100 top to bottom, whatever
// the window's shape. The lights keep the positions of the scene's view.
void load_overlay_view() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(0, 0, 505, 0, 0, 0, 0, 1, 0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 100, -100, 0, 100, 650);
}

void draw_pass(int pass) {
  if (pass == 1) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Takes effect at the next frame's clear.
    QZsetBackground();
  }
  glMatrixMode(GL_MODELVIEW);
  // The overlay pass is small and fixed: only the scene pass skips instances.
  Culling culling = pass == 1 ? scene_culling() : Culling{};
  culling.captions_waiting = text_captions_waiting();
  if (pass == 1) draw_grid_and_axes();
  draw_opaque_instances(pass, culling);
  draw_beams();
  draw_trails(pass);
  draw_transparent_instances(pass, culling);
  if (pass == 0) {  // over every instance, and in captured frames
    QZ_DrawTimelineBar();
    draw_camera_labels();
  }
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) printf("GLError: %d\n", int(err));
}

void draw_frame(bool shown) {
  // Before anything is drawn: the captions shown last frame get their lists.
  compile_due_text_lists();
  load_camera();
  if (shown) QZ_antialias_begin();
  draw_pass(1);
  load_overlay_view();
  draw_pass(0);
  if (shown) end_frame();
  // The overlay replaced both matrices: the next frame reloads lens and view.
  CameraLenseChanged = 1;
}

}  // namespace

void QZ_DrawFrame() { draw_frame(true); }

void QZ_DrawFrameUnseen() { draw_frame(false); }

void DrawAll(int pass) {
  if (pass == 1) QZ_antialias_begin();
  draw_pass(pass);
  if (pass == 0) end_frame();
}

// Nothing moves while frozen, but motions whose time is up still leave, and
// timed lines and cone beams stay on the screen.
void QZ_Test_TextAngles() {
  const CameraRecord &c = CameraPosition;
  for (ObjectInstance *o = ObjectList; o; o = o->next) {
    if (!o->face) continue;
    float angle = float(atan2(double(o->x - c.cx), double(o->z - c.cz)));
    o->yrot = float(double(angle) * 180.0 / 3.14159 + 180.0);
  }
}
