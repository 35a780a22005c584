// Scene operations: the calls through which the script (or any caller)
// changes the scene. Settings act at once; everything else is scheduled as an
// event for the timeline to carry out.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "core/settings.h"
#include "scene/scene.h"
#include "text/text.h"
#include "timeline/timeline.h"

namespace {

// Line width handed on by QZ3D_BeamXYZ, whose callers give none.
constexpr float QZ_BEAM_WIDTH = 3.0f;

// Degrees to radians in double, rounded once: 90 degrees gives 1.570795.
float degrees_to_radians(float angle) { return static_cast<float>(angle * 3.14159 / 180.0); }

void print_known_instances() {
  printf("The known objects where:\n");
  for (ObjectInstance *obj = ObjectList; obj; obj = obj->next) printf("\t'%s'\n", obj->name);
}

// The instance a lookup found, printing "Error<code>: ..." when it found none.
ObjectInstance *reported(const char *name, ObjectInstance *found, const char *code) {
  // Printing is all that happens on a miss: the null goes back to the caller, which decides
  // whether to stop or carry on without an instance.
  if (!found) printf("Error%s: Unknown object instance name '%s'\n", code, name);
  return found;
}

// The table hands back an untyped pointer, so the cast holds only while Objects_hashtable stores
// nothing but ObjectInstance pointers. Null means the name is unknown.
ObjectInstance *found_named(const char *name) {
  return static_cast<ObjectInstance *>(hash_access(name, Objects_hashtable));
}

// Looks an instance up, printing "Error<code>: ..." when it is unknown.
ObjectInstance *find_reported(const char *name, const char *code) { return reported(name, found_named(name), code); }

// Placed as the instantiation tags place, facing the camera as qz3d_face says.
void place(ObjectInstance *obj, float x, float y, float z, float xrot, float yrot, float zrot) {
  scene_place_instance(obj, x, y, z, xrot, yrot, zrot);
  // Read at the time of the call, so a later change of qz3d_face leaves instances already placed
  // as they were. Captions and time displays are placed without this step.
  obj->face = qz3d_face;
}

// Returns 0 for anything but a lower-case x, y or z; QZ3D_Orbit_Object takes 0 as a bad axis, so
// no orbit kind may have that value.
int orbit_kind(char axis) {
  switch (axis) {
    case 'x': return QZ_OrbitXEvent;
    case 'y': return QZ_OrbitYEvent;
    case 'z': return QZ_OrbitZEvent;
    default: return 0;
  }
}

// The scale kinds and removal find their instance by name when due.
void schedule_by_name(const char *name, int kind, int relative, float t, float p1) {
  // Start and end are the same moment, as these operations happen in one step instead of running
  // over a span.
  float at = instant_time(relative, t);
  // The event carries the name, not an instance, so the script may schedule this before the
  // instance exists. An unknown name is therefore not reported here.
  EnqueueEvent(at, at, make_name_carrier(name), kind, p1, 0, 0, 0, 0, 0);
}

// A permanent line in the open definition, in its own colour: the emission is
// put back to black so the definition's later geometry does not glow.
void compile_line(float red, float green, float blue, float x1, float y1, float z1, float x2, float y2, float z2,
                  float width) {
  // Emission shows the colour whether or not the scene's lights reach the line.
  const float emission[4] = {red, green, blue, 1.0f};
  // The definition may have a batch of primitives open, and GL allows neither a second glBegin nor
  // a line width change inside one.
  QZ3D_End_Batch();
  QZglMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
  QZglLineWidth(width);
  QZglBegin(GL_LINES);
  QZglVertex3f(x1, y1, z1);
  QZglVertex3f(x2, y2, z2);
  QZglEnd();
  QZglMaterialfv(GL_FRONT, GL_EMISSION, black);
}

}  // namespace

// ======================================================================
// Times
// ======================================================================

EventTimes event_times(int relative, float t1, float t2) {
  // Relative timing starts a quarter unit from now and reads t1 as a duration, ignoring t2. At
  // clock 10 with t1 = 2 and action_speed 1 the span is 10.25 to 12.5; with action_speed 2 it ends
  // at 14.5.
  if (relative) return {static_cast<float>(Tnow + 0.25), static_cast<float>(Tnow + 0.5 + t1 * action_speed)};
  // Absolute times are both scaled: 2 and 5 with action_speed 2 become 4 and 10.
  return {t1 * action_speed, t2 * action_speed};
}

// A relative instant ignores t: at clock 10 it gives 10.25 whatever t is. An absolute one is
// scaled like the times of a span.
float instant_time(int relative, float t) { return relative ? static_cast<float>(Tnow + 0.25) : t * action_speed; }

// ======================================================================
// Camera and settings
// ======================================================================

void QZ3D_Set_FGBG_State(char state) { bgnfg_state = state == 'B' ? 1 : 0; }

void QZ3D_BGcolor(float red, float green, float blue) {
  clrcolor[0] = red;
  clrcolor[1] = green;
  clrcolor[2] = blue;
}

void QZ3D_Beam_Offset(float offset) { beamoffset = offset; }

// This is clock time, with action_speed already in it. Passed back as an absolute t1 it is scaled
// again: at speed 2, a result of 10 would schedule for 20.
float QZ3d_TimeQuery() { return static_cast<float>(Tnow); }

// ======================================================================
// Instances
// ======================================================================

ObjectInstance *QZ3D_Instantiate_Object(const char *name, const char *type_name, float x, float y, float z, float xrot,
                                        float yrot, float zrot) {
  ObjectInstance *obj = add_object(name, type_name);
  place(obj, x, y, z, xrot, yrot, zrot);
  return obj;
}

ObjectInstance *QZ3D_Instantiate_Object_At_Ref(const char *name, const char *type_name, float t, float x, float y,
                                               float z, float xrot, float yrot, float zrot) {
  // The instance is made and placed now but joins the scene through the event below. The returned
  // pointer lets a caller schedule moves through QZ3D_Move_Obj_Ref without looking up the name.
  ObjectInstance *obj = make_object(name, type_name);
  place(obj, x, y, z, xrot, yrot, zrot);
  // t is plain clock time, not passed through instant_time: with action_speed 2, a t of 5 stays 5,
  // while an absolute move at 5 would start at 10.
  EnqueueEvent(t, t, obj, QZ_InstantiateEvent, 0, 0, 0, 0, 0, 0);
  return obj;
}

void QZ3D_Instantiate_Object_At(const char *name, const char *type_name, float t, float x, float y, float z, float xrot,
                                float yrot, float zrot) {
  QZ3D_Instantiate_Object_At_Ref(name, type_name, t, x, y, z, xrot, yrot, zrot);
}

void QZ3D_Whereis_Object(const char *name, float *t, float *x, float *y, float *z) {
  ObjectInstance *obj = find_reported(name, "14a");
  // For an unknown name the four outputs stay untouched, so the caller should set them beforehand.
  if (!obj) return;
  *t = static_cast<float>(Tnow);
  *x = obj->x;
  *y = obj->y;
  *z = obj->z;
}

// ======================================================================
// Timed operations on instances
// ======================================================================

void QZ3D_Move_Obj_Ref(ObjectInstance *obj, int relative, float t1, float t2, float x, float y, float z) {
  if (!obj) {
    printf("Error14a: Null object Moved.\n");
    return;
  }
  EventTimes when = event_times(relative, t1, t2);
  EnqueueEvent(when.start, when.end, obj, QZ_MoveEvent, x, y, z, 0, 0, 0);
}

// The name is resolved now, not when the move falls due, so the instance must already be known.
void QZ3D_Move_Object(const char *name, int relative, float t1, float t2, float x, float y, float z) {
  QZ3D_Move_Object(name, found_named(name), relative, t1, t2, x, y, z);
}

// For a caller that has already done the lookup; name then serves only the error message.
void QZ3D_Move_Object(const char *name, ObjectInstance *found, int relative, float t1, float t2, float x, float y,
                      float z) {
  ObjectInstance *obj = reported(name, found, "14");
  if (!obj) {
    if (QZverbose > 1) print_known_instances();
    return;
  }
  QZ3D_Move_Obj_Ref(obj, relative, t1, t2, x, y, z);
}

void QZ3D_Rotate_Object(const char *name, int relative, float t1, float t2, float xrot, float yrot, float zrot) {
  QZ3D_Rotate_Object(name, found_named(name), relative, t1, t2, xrot, yrot, zrot);
}

void QZ3D_Rotate_Object(const char *name, ObjectInstance *found, int relative, float t1, float t2, float xrot,
                        float yrot, float zrot) {
  ObjectInstance *obj = reported(name, found, "15");
  EventTimes when = event_times(relative, t1, t2);
  // obj may be null here: advance_motion warns about a rotation without an object and
  // finish_motion passes over it. The angles travel as p4 to p6, since p1 to p3 are the target of
  // a move.
  EnqueueEvent(when.start, when.end, obj, QZ_RotateEvent, 0, 0, 0, xrot, yrot, zrot);
}

void QZ3D_Orbit_Object(const char *name, int relative, float t1, float t2, float cx, float cy, float cz, char axis,
                       float angle) {
  QZ3D_Orbit_Object(name, found_named(name), relative, t1, t2, cx, cy, cz, axis, angle);
}

void QZ3D_Orbit_Object(const char *name, ObjectInstance *found, int relative, float t1, float t2, float cx, float cy,
                       float cz, char axis, float angle) {
  int kind = orbit_kind(axis);
  if (kind == 0) printf("Bad orbit axis %c\n", axis);
  ObjectInstance *obj = reported(name, found, "16");
  // Tested only after both checks have printed, so a call with a bad axis and an unknown name
  // reports both.
  if (kind == 0 || !obj) return;
  EventTimes when = event_times(relative, t1, t2);
  // The sweep goes in p5 as radians, 90 degrees as 1.570795. The start angle and radius are not
  // known yet; begin_orbit takes them from where the instance is at its first step.
  EnqueueEvent(when.start, when.end, obj, kind, cx, cy, cz, 0, degrees_to_radians(angle), 0);
}

void QZ3D_AttachOject(const char *name, const char *carrier, int relative, float t1, float t2) {
  ObjectInstance *obj = find_reported(name, "12");
  ObjectInstance *base = find_reported(carrier, "13");
  // Both lookups come first so that two unknown names give two messages.
  if (!obj || !base) return;
  EventTimes when = event_times(relative, t1, t2);
  // The order matters: follow_carrier copies the position of the second instance to the first on
  // every frame of the span.
  EnqueueBeamEvent(when.start, when.end, obj, base, QZ_AttachEvent, 0, 0, 0, 0);
}

void QZ3D_Beam(int relative, float t1, float t2, const char *from, const char *to, float red, float green, float blue) {
  ObjectInstance *a = find_reported(from, "17");
  ObjectInstance *b = find_reported(to, "18");
  if (!a || !b) return;
  EventTimes when = event_times(relative, t1, t2);
  EnqueueBeamEvent(when.start, when.end, a, b, QZ_BeamEvent, red, green, blue, 0);
}

void QZ3D_Scale_Object(const char *name, int relative, float t, float factor) {
  schedule_by_name(name, QZ_ScaleEvent, relative, t, factor);
}

void QZ3D_Scale_Object_X(const char *name, int relative, float t, float factor) {
  schedule_by_name(name, QZ_ScaleXEvent, relative, t, factor);
}

void QZ3D_Scale_Object_Y(const char *name, int relative, float t, float factor) {
  schedule_by_name(name, QZ_ScaleYEvent, relative, t, factor);
}

void QZ3D_Scale_Object_Z(const char *name, int relative, float t, float factor) {
  schedule_by_name(name, QZ_ScaleZEvent, relative, t, factor);
}

void QZ3D_RemoveObject(int relative, float t, const char *name) {
  schedule_by_name(name, QZ_RemoveObjectEvent, relative, t, 0);
}

void QZ3D_RemoveDefinition(int relative, float t, const char *name) {
  // Unlike an instance to be removed, the definition is looked up now and must exist at the time
  // of the call.
  auto *type = static_cast<ObjectType *>(hash_access(name, Types_hashtable));
  if (!type) {
    printf("Error2: RmDef:  Unknown object definition  '%s'\n", name);
    return;
  }
  float at = instant_time(relative, t);
  EnqueueEvent(at, at, type, QZ_RemoveDefinitionEvent, 0, 0, 0, 0, 0, 0);
}

// ======================================================================
// Beams, lines and camera motion
// ======================================================================

void QZ3D_DrawLine(int relative, float t1, float t2, float red, float green, float blue, float x1, float y1, float z1,
                   float x2, float y2, float z2, float width) {
  // Inside a definition the line becomes part of the shape, so relative, t1 and t2 have no effect.
  if (qz_defobj_state == 1) {
    compile_line(red, green, blue, x1, y1, z1, x2, y2, z2, width);
    return;
  }
  EventTimes when = event_times(relative, t1, t2);
  EnqueueBeamXyzEvent(when.start, when.end, x1, y1, z1, x2, y2, z2, QZ_DrawLineEvent, red, green, blue, width);
}

void QZ3D_BeamXYZ(int relative, float t1, float t2, float red, float green, float blue, float x1, float y1, float z1,
                  float x2, float y2, float z2) {
  // The event is therefore a QZ_DrawLineEvent: it is still drawn during a freeze, and
  // QZ3D_RemoveBeamList leaves it alone.
  QZ3D_DrawLine(relative, t1, t2, red, green, blue, x1, y1, z1, x2, y2, z2, QZ_BEAM_WIDTH);
}

void QZ3D_Camera_Move(int relative, float t1, float t2, float x, float y, float z) {
  EventTimes when = event_times(relative, t1, t2);
  // No instance is needed: advance_motion steps CameraPosition's cx, cy and cz toward this target,
  // and px, py and pz for QZ3D_Camera_Point.
  EnqueueEvent(when.start, when.end, nullptr, QZ_CamMoveEvent, x, y, z, 0, 0, 0);
}

void QZ3D_Camera_Point(int relative, float t1, float t2, float x, float y, float z) {
  EventTimes when = event_times(relative, t1, t2);
  EnqueueEvent(when.start, when.end, nullptr, QZ_CamPointEvent, x, y, z, 0, 0, 0);
}

void QZ3D_RemoveBeamList() {
  for (Event *e = EventList; e;) {
    // Fetched before the unlinking, after which e's own link can no longer be relied on.
    Event *next = e->next;
    // Only events still queued are reached; beams already on MotionList run to their end.
    if (e->kind == QZ_BeamEvent || e->kind == QZ_ConeBeamEvent) UnlinkEvent(e);
    e = next;
  }
}

// ======================================================================
// Time displays
// ======================================================================

ObjectInstance *QZ3D_Display_Time(const char *instance, float r, float g, float b, float scale, float thickness,
                                  float x, float y, float z, float xang, float yang, float zang, float dt,
                                  float tscale, int kind) {
  ObjectInstance *i = QZ_Place_Time_Display(instance, r, g, b, scale, thickness, x, y, z, xang, yang, zang, tscale);
  // A refresh interval of zero or less would fall due again and again within
  // one frame; such a display is refreshed once per frame instead.
  if (!(dt > 0)) {
    // The negated test also catches a dt that is not a number, which a plain dt <= 0 would let
    // through.
    printf("Warning: time_display '%s' interval %g is not positive; it is refreshed every frame.\n", instance,
           static_cast<double>(dt));
    dt = 0;
  }
  // Starting at Tnow makes the first refresh due at once, which a display placed inside an open
  // definition needs, as its list is still empty. The end carries the interval: at clock 10 with
  // dt 0.5 the event runs from 10 to 10.5. The format travels as a float in the last slot.
  EnqueueEvent(Tnow, Tnow + dt, i, QZ_TimeDisplayEvent, r, g, b, scale, thickness, static_cast<float>(kind));
  return i;
}
