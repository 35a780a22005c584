// Drives the timeline as the frame driver does, and builds small scenes.
#pragma once

#include <vector>

#include "app/app.h"
#include "scene/scene.h"
#include "support.h"
#include "timeline/timeline.h"

// Realization at the end of a frame: every event already due.
inline void realize_due() {
  while (EventList && Tnow >= EventList->start) RealizeMotion();
}

// One frame: motions at the current time, then the clock, then realization.
inline void run_frame() {
  MoveObjects();
  Tnow += frame_period;
  realize_due();
}

// Frames until the clock reaches t.
inline void run_until(double t) {
  while (Tnow < t - 1e-9) run_frame();
}

inline std::vector<Event *> queue_records() {
  std::vector<Event *> v;
  for (Event *e = EventList; e; e = e->next) v.push_back(e);
  return v;
}

inline std::vector<Motion *> motion_records() {
  std::vector<Motion *> v;
  for (Motion *m = MotionList; m; m = m->next) v.push_back(m);
  return v;
}

inline bool on_list(const ObjectInstance *i) {
  for (ObjectInstance *o = ObjectList; o; o = o->next)
    if (o == i) return true;
  return false;
}

inline bool on_transparent_list(const ObjectInstance *i) {
  for (TransparentObj *t = TransparentObjList; t; t = t->next)
    if (t->obj == i) return true;
  return false;
}

// A definition with one triangle; alpha below 0.99 makes it transparent.
inline ObjectType *define_type(const char *name, float alpha = 1.0f) {
  ObjectType *type = QZ3D_Define_Object_Begin(name);
  QZ3D_Set_Color(1, 0, 0, alpha);
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  QZ3D_Define_Object_End();
  return type;
}

inline ObjectInstance *instance(const char *name) {
  return static_cast<ObjectInstance *>(hash_access(name, Objects_hashtable));
}

// Instances a and c of the one-triangle type b, in the scene.
inline void small_scene() {
  open_test_window();
  define_type("b");
  QZ3D_Instantiate_Object("a", "b", 0, 0, 0, 0, 0, 0);
  QZ3D_Instantiate_Object("c", "b", 0, 0, 0, 0, 0, 0);
}
