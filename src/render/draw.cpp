// Drawing one frame: the perspective scene pass and the fixed screen overlay
// pass over the same instance lists, then the buffer swap.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "capture/capture.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"
#include "timeline/timeline.h"
#include "view/view.h"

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

void draw_instance(ObjectInstance *o) {
  glPushMatrix();
  glTranslatef(o->x, o->y, o->z);
  if (o->xrot != 0) glRotatef(o->xrot, 1, 0, 0);
  if (o->yrot != 0) glRotatef(o->yrot, 0, 1, 0);
  if (o->zrot != 0) glRotatef(o->zrot, 0, 0, 1);
  if (o->scaled != 0) {
    glScalef(o->xscale, o->yscale, o->zscale);
    advance_scale_state(o);
  }
  glCallList(GLuint(o->dlist));
  glPopMatrix();
}

void draw_opaque_instances(int pass) {
  for (ObjectInstance *o = ObjectList; o; o = o->next) {
    if (o->transparent == 0 && o->bgnfg == pass) draw_instance(o);
  }
}

// Unsorted and with depth writes on: the blend adds each one onto what is drawn.
void draw_transparent_instances(int pass) {
  if (!TransparentObjList) return;
  glEnable(GL_BLEND);
  for (TransparentObj *t = TransparentObjList; t; t = t->next) {
    if (t->obj->bgnfg == pass) draw_instance(t->obj);
  }
  glDisable(GL_BLEND);
}

void end_frame() {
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

}  // namespace

void QZ_DrawFrame() {
  load_camera();
  DrawAll(1);
  load_overlay_view();
  DrawAll(0);
  // The overlay replaced both matrices: the next frame reloads lens and view.
  CameraLenseChanged = 1;
}

void DrawAll(int pass) {
  if (pass == 1) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Takes effect at the next frame's clear.
    glClearColor(clrcolor[0], clrcolor[1], clrcolor[2], 1.0f);
  }
  glMatrixMode(GL_MODELVIEW);
  draw_opaque_instances(pass);
  draw_beams();
  draw_transparent_instances(pass);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) printf("GLError: %d\n", int(err));
  if (pass == 0) end_frame();
}

// Nothing moves while frozen, but motions whose time is up still leave, and
// timed lines and cone beams stay on the screen.
void DrawlinesDuringfreeze() {
  for (Motion *m = MotionList; m;) {
    Motion *following = m->next;
    if (m->end - Tnow < 0.0001)
      DequeueMover(m);
    else if (Tnow >= m->start && (m->kind == QZ_DrawLineEvent || m->kind == QZ_ConeBeamEvent))
      push_beam(m);
    m = following;
  }
}

void QZ_Test_TextAngles() {
  const CameraRecord &c = CameraPosition;
  for (ObjectInstance *o = ObjectList; o; o = o->next) {
    if (!o->face) continue;
    float angle = float(atan2(double(o->x - c.cx), double(o->z - c.cz)));
    o->yrot = float(double(angle) * 180.0 / 3.14159 + 180.0);
  }
}
