// Timeline: the time-ordered event queue, the realization of due events, the
// frame-by-frame interpolation of motions in progress, the beams of the
// current frame, the marks the timeline bar shows of the script, and the
// scene operations that schedule events (time displays among them). Uses
// core, platform, scene and text (a time display's text).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct ObjectInstance;
struct ObjectType;

// ---- Event kinds ----
// 1..21 are motion kinds: once due they live on MotionList until their end.
constexpr int QZ_MoveEvent = 1;
constexpr int QZ_RotateEvent = 2;
constexpr int QZ_OrbitYEvent = 3;
constexpr int QZ_BeamEvent = 4;
constexpr int QZ_BeamXyzEvent = 5;
constexpr int QZ_DrawLineEvent = 6;
constexpr int QZ_OrbitXEvent = 7;
constexpr int QZ_OrbitZEvent = 8;
constexpr int QZ_AttachEvent = 10;
constexpr int QZ_ConeBeamEvent = 18;
constexpr int QZ_CamMoveEvent = 20;
constexpr int QZ_CamPointEvent = 21;  // the last motion kind
// Instant kinds act once when due.
constexpr int QZ_RemoveObjectEvent = 50;
constexpr int QZ_RemoveDefinitionEvent = 51;
constexpr int QZ_ScaleEvent = 60;
constexpr int QZ_ScaleXEvent = 61;
constexpr int QZ_ScaleYEvent = 62;
constexpr int QZ_ScaleZEvent = 63;
constexpr int QZ_TimeDisplayEvent = 200;
// A control tag with a time: its text rides in a name carrier, p1 is 1 when
// a socket client sent it (and may be answered).
constexpr int QZ_ControlEvent = 300;
constexpr int QZ_InstantiateEvent = 1000;

// One scheduled scene operation. The same record serves the queue, MotionList
// and EventFreeList; records are recycled, never given back. Fields that no
// kind needs at the same time share their storage, so that a record fills
// two cache lines and a long script's records fault in a fifth fewer pages.
struct Event {
  double start = 0;   // due time; the queue's sort key
  double end = 0;     // motion end; next tick of a time display; else == start
  int kind = 0;
  unsigned char started = 0;  // set once a motion has captured its starting geometry or stepped
  unsigned char onlist = 0;   // private to the timeline: 0 free, 1 queued, 2 moving
  float p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0;
  union {
    // The to point and width of kinds 5 and 6, and the orbits' work fields.
    struct {
      float p7 = 0, p8 = 0, p9 = 0, p10 = 0, p11 = 0, p12 = 0;
    };
    // Private to the timeline: the links among the records that share the
    // same obj2, which only kinds 4, 10 and 18 have, and they use no p7..p12.
    struct {
      Event *obj2prev, *obj2next;
    };
  };
  union {
    ObjectInstance *obj = nullptr;  // the instance acted on, or a name carrier (kinds 50, 60..63)
    ObjectType *objtype;            // QZ_RemoveDefinitionEvent only
  };
  ObjectInstance *obj2 = nullptr;   // beam target, attachment carrier
  Event *prev = nullptr;            // toward the head of the list the record is on
  Event *next = nullptr;            // away from the head; also the free-list link

  // Private to the timeline.
  union {
    // While queued: the arrival number, which orders records of equal start.
    unsigned long long arrival = 0;
    // On MotionList: the chain of running motions that a newer one replaces.
    Event *runnext;
  };
  // Links among the queued or moving records that share the same obj, so
  // that removing an instance costs only as much as it has scheduled.
  Event *objprev = nullptr, *objnext = nullptr;
};
static_assert(sizeof(void *) != 8 || sizeof(Event) == 128, "an event record fills two cache lines");

// A motion-kind Event after its start time, on MotionList.
using Motion = Event;

// ---- Lists ----
extern Event *EventList;      // queue head: smallest start, next due
extern Event *EventTail;      // queue tail: largest start; null exactly when EventList is
extern Event *EventFreeList;  // recycled records, linked through next
extern Motion *MotionList;    // motions in progress, newest first
// Inside the timeline only: the number of records enqueued so far (their
// arrival numbers), and the running motions that have no instance (camera
// motions and motions of unknown names).
extern unsigned long long EventArrivals;
extern Motion *RunningUnowned;
// The timeline's generation, advanced by every reset: the per-instance lists
// of an older generation count as empty (their records are gone).
extern unsigned EventGeneration;

// ---- Event queue and MotionList (queue.cpp) ----
// obj is an ObjectInstance (or name carrier), or the ObjectType for QZ_RemoveDefinitionEvent.
void EnqueueEvent(double start, double end, void *obj, int kind, float p1, float p2, float p3, float p4,
                  float p5, float p6);
// A name carrier for kinds 50 and 60..63: a record whose only content is its
// own copy of name. Realization of the event releases it.
ObjectInstance *make_name_carrier(const char *name);
// Kinds 4, 10 and 18.
void EnqueueBeamEvent(double start, double end, ObjectInstance *obj, ObjectInstance *obj2, int kind, float p1,
                      float p2, float p3, float p4);
// Kinds 5 and 6: from point p4..p6, to point p7..p9, colour p1..p3, width p10.
void EnqueueBeamXyzEvent(double start, double end, float p4, float p5, float p6, float p7, float p8, float p9,
                         int kind, float p1, float p2, float p3, float p10);
// Around the reading of a script: an event that starts before the queue's tail
// is held back until the outermost batch ends (or a record is taken off the
// queue), then joins the queue in its place; the back links among an
// instance's queued records wait as long. Outside a batch EventList, its
// links, EventTail and the per-instance lists are whole.
void begin_queue_batch();
void end_queue_batch();
// Removes the queue head and recycles its record.
void DequeueEvent();
// Takes one queued record out of the queue (anywhere in it) and recycles it.
void UnlinkEvent(Event *e);
// Takes m off MotionList and recycles its record.
void DequeueMover(Motion *m);
// Takes i out of the scene lists (ObjectList, TransparentObjList) and drops
// every motion and queued event acting on i.
void QZ_Destroy_Object_From_TME_Lists(ObjectInstance *i);
// Releases every queued and moving record (and its name carrier), every
// recycled one and the pending beam nodes, and forgets the indexes: a fresh
// scene's timeline.
void timeline_reset();

// ---- Copies of the timeline (queue.cpp) ----
// What a seek back restores of the timeline: copies of the queued records in
// queue order and of the motions in MotionList order, the names their name
// carriers hold, and the arrival count, so that records queued after a
// restore keep their place among equal starts. The beams of a frame are not
// part of it: they live within one frame. Taken and restored outside a read
// pass's batch.
struct TimelineCopy {
  std::vector<Event> queued, moving;       // their links mean nothing
  std::vector<std::string> carrier_names;  // of the queued name carriers, in queue order
  unsigned long long arrivals = 0;
};
TimelineCopy timeline_copy();
// The instance that a copied record's instance is in the restored scene.
using InstanceMap = std::function<ObjectInstance *(ObjectInstance *)>;
// Replaces the whole timeline (as timeline_reset does) with the copy's
// records; each names the instances that map gives for the copied ones, and
// the definitions of queued definition removals stay those of the copy.
void timeline_restore(const TimelineCopy &copy, const InstanceMap &map);

// ---- Realization (realize.cpp) ----
// Realizes the queue head; the caller guarantees the queue is not empty.
void RealizeMotion();
// Control tags whose time has come, in the order they were due: realization
// leaves them here for the script layer, which carries them out and empties
// the list in the same frame. timeline_reset empties it too.
struct DueControl {
  std::string tag;
  bool from_socket;
};
extern std::vector<DueControl> QZ_due_controls;

// ---- Motion (motion.cpp) ----
// Advances every motion one frame to Tnow; ends and releases the finished
// ones. Returns how many motions it went through, the frame's work.
long MoveObjects();
// The motion step of a frozen frame: drops the motions whose time is up and
// puts the timed lines and cone beams on beamlist.
void DrawlinesDuringfreeze();

// ---- Beams of the current frame (motion.cpp) ----
// One beam or line to draw in the current frame. The record stays on
// MotionList; the node only names it.
struct Beam {
  Event *event;
  Beam *next;
};
// Pushed by the motion step (or the frozen-frame step), drawn and freed by
// the scene pass of the same frame, newest first.
extern Beam *beamlist;
void push_beam(Event *e);
void free_beamlist();  // drops every pending node undrawn

// ---- Marks of the timeline bar ----
// What the bar shows of the script: counted as a read pass queues each event
// and only on first reading (not while QZ_resimulating), so that reading a
// stretch again adds nothing; a seek leaves them as they are.
constexpr int QZ_MARK_BINS = 1024;
struct TimelineMarks {
  double latest_start = 0;  // latest start time read so far
  double latest_end = 0;    // latest end time (a motion's end; an instant's start)
  double read_edge = 0;     // start of the event read last: how far reading has come
  // Events read, by start time: bin i counts starts in [i, i + 1) * bin_width.
  // The width doubles, merging neighbours, whenever a start lies past the last bin.
  double bin_width = 0.0625;
  unsigned long long bins[QZ_MARK_BINS] = {};
};
extern TimelineMarks QZ_timeline_marks;
// Counts one event a read pass queued; a start that is not finite is left out.
void note_timeline_mark(double start, double end);
// Empty marks. Not part of timeline_reset: a seek that rebuilds the queue
// keeps them; only a fresh viewer forgets them.
void timeline_marks_reset();

// ======================================================================
// Scene operations (operations.cpp)
// ======================================================================
// Most operations schedule an Event (above) rather than change
// the scene at once. Times are script seconds: absolute ones are multiplied by
// action_speed; relative ("_rel") ones give a duration counted from Tnow.

// Start and end of a timed operation, in single precision. Relative: Tnow +
// 0.25 to Tnow + 0.5 + t1 * action_speed (t2 unused); absolute: t1 and t2,
// both times action_speed.
struct EventTimes {
  float start, end;
};
EventTimes event_times(int relative, float t1, float t2);
// Time of an operation that acts at one instant (removal, scaling): Tnow +
// 0.25 when relative (t unused), else t * action_speed.
float instant_time(int relative, float t);

// ---- Settings: take effect at once ----
void QZ3D_Set_FGBG_State(char state);  // 'B' scene pass, anything else overlay
void QZ3D_BGcolor(float red, float green, float blue);
void QZ3D_Beam_Offset(float offset);

// ---- Queries ----
float QZ3d_TimeQuery();  // Tnow
// Tnow and the named instance's position; unknown name: reported, outputs
// unchanged.
void QZ3D_Whereis_Object(const char *name, float *t, float *x, float *y, float *z);

// ---- Instances ----
// Positions are multiplied by qz3d_mscale; face comes from qz3d_face.
ObjectInstance *QZ3D_Instantiate_Object(const char *name, const char *type_name, float x, float y, float z,
                                        float xrot, float yrot, float zrot);
// Enters the scene at t exactly as given (not scaled by action_speed).
void QZ3D_Instantiate_Object_At(const char *name, const char *type_name, float t, float x, float y, float z,
                                float xrot, float yrot, float zrot);
ObjectInstance *QZ3D_Instantiate_Object_At_Ref(const char *name, const char *type_name, float t, float x,
                                               float y, float z, float xrot, float yrot, float zrot);

// ---- Timed operations on instances ----
void QZ3D_Move_Object(const char *name, int relative, float t1, float t2, float x, float y, float z);
void QZ3D_Move_Obj_Ref(ObjectInstance *obj, int relative, float t1, float t2, float x, float y, float z);
// Scheduled even for an unknown name (with no instance).
void QZ3D_Rotate_Object(const char *name, int relative, float t1, float t2, float xrot, float yrot, float zrot);
// axis 'x', 'y' or 'z'; angle in degrees.
void QZ3D_Orbit_Object(const char *name, int relative, float t1, float t2, float cx, float cy, float cz,
                       char axis, float angle);
// The same, for a caller that has looked the name up already: found is what
// hash_access gave for it in Objects_hashtable (null for an unknown name).
void QZ3D_Move_Object(const char *name, ObjectInstance *found, int relative, float t1, float t2, float x, float y,
                      float z);
void QZ3D_Rotate_Object(const char *name, ObjectInstance *found, int relative, float t1, float t2, float xrot,
                        float yrot, float zrot);
void QZ3D_Orbit_Object(const char *name, ObjectInstance *found, int relative, float t1, float t2, float cx, float cy,
                       float cz, char axis, float angle);
void QZ3D_AttachOject(const char *name, const char *carrier, int relative, float t1, float t2);
// Scaling and removal look the instance up by name only when due.
void QZ3D_Scale_Object(const char *name, int relative, float t, float factor);
void QZ3D_Scale_Object_X(const char *name, int relative, float t, float factor);
void QZ3D_Scale_Object_Y(const char *name, int relative, float t, float factor);
void QZ3D_Scale_Object_Z(const char *name, int relative, float t, float factor);
void QZ3D_RemoveObject(int relative, float t, const char *name);
void QZ3D_RemoveDefinition(int relative, float t, const char *name);

// ---- Beams, lines and camera motion ----
void QZ3D_Beam(int relative, float t1, float t2, const char *from, const char *to, float red, float green,
               float blue);
// Inside an open definition the line is compiled into it instead of scheduled.
void QZ3D_DrawLine(int relative, float t1, float t2, float red, float green, float blue, float x1, float y1,
                   float z1, float x2, float y2, float z2, float width);
void QZ3D_BeamXYZ(int relative, float t1, float t2, float red, float green, float blue, float x1, float y1,
                  float z1, float x2, float y2, float z2);
void QZ3D_Camera_Move(int relative, float t1, float t2, float x, float y, float z);
void QZ3D_Camera_Point(int relative, float t1, float t2, float x, float y, float z);
// Takes every beam and cone beam still waiting out of the queue.
void QZ3D_RemoveBeamList();

// ---- Time displays ----
// A "TimeDisplay%d" shape showing "T=0", placed now as instance, whose first
// refresh is due at once and then every dt; tscale scales the shown time and
// kind picks the format (0 to 4). A dt that is not positive is reported and
// the display is refreshed once per frame.
ObjectInstance *QZ3D_Display_Time(const char *instance, float r, float g, float b, float scale, float thickness,
                                  float x, float y, float z, float xang, float yang, float zang, float dt,
                                  float tscale, int kind);
