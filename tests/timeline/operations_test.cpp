/*
 * Checks the scene operations by the events they leave in the queue: their times, kind, instances
 * and parameters, and what is printed for names that are not known. The table-driven tests share
 * one pattern: timeline_reset empties the queue, an operation runs, and only_event or
 * queue_records hands back what was scheduled. The clock, action_speed, QZverbose and the master
 * scale are globals the operations read, so a test sets them before the call. A few tests look
 * past the queue, at placed instances, a compiled display list or plain settings.
 */
#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "gl_feedback.h"
#include "scene/scene.h"
#include "scene_frames.h"
#include "support.h"
#include "timeline/timeline.h"

namespace {

// The one event an operation left in a fresh queue.
Event *only_event() {
  // A wrong count fails the test without stopping it, and the first record is still returned. Null
  // comes back just for an empty queue, so callers test for it before reading the event.
  std::vector<Event *> q = queue_records();
  EXPECT_EQ(q.size(), 1u);
  return q.empty() ? nullptr : q[0];
}

// The added 1e-9 is far below the spacing of floats near 2, so the value is exactly 0.5 and
// dilated times are halved.
const float speed_two = 1.0f / (2 + 1e-9f);  // -speed 2

}  // namespace

TEST(SceneOperations, TimeRules) {
  small_scene();
  // Every timed operation computes its times the same way.
  using Op = std::function<void(int relative, float t1, float t2)>;
  // The wrappers give operations with different argument lists one shape, so that each can be run
  // against each row below. The remaining arguments are arbitrary valid values.
  const struct {
    const char *name;
    Op op;
  } ops[] = {
      {"move", [](int r, float t1, float t2) { QZ3D_Move_Object("a", r, t1, t2, 1, 2, 3); }},
      {"rotate", [](int r, float t1, float t2) { QZ3D_Rotate_Object("a", r, t1, t2, 1, 2, 3); }},
      {"orbit", [](int r, float t1, float t2) { QZ3D_Orbit_Object("a", r, t1, t2, 0, 0, 0, 'y', 90); }},
      {"attach", [](int r, float t1, float t2) { QZ3D_AttachOject("a", "c", r, t1, t2); }},
      {"beam", [](int r, float t1, float t2) { QZ3D_Beam(r, t1, t2, "a", "c", 1, 0, 0); }},
      {"line", [](int r, float t1, float t2) { QZ3D_DrawLine(r, t1, t2, 1, 1, 1, 0, 0, 0, 1, 1, 1, 2); }},
      {"beamxyz", [](int r, float t1, float t2) { QZ3D_BeamXYZ(r, t1, t2, 1, 1, 1, 0, 0, 0, 1, 1, 1); }},
      {"camera move", [](int r, float t1, float t2) { QZ3D_Camera_Move(r, t1, t2, 0, 0, 0); }},
      {"camera point", [](int r, float t1, float t2) { QZ3D_Camera_Point(r, t1, t2, 0, 0, 0); }},
  };
  // A relative start is now + 0.25 and a relative end is now + 0.5 + t1 * speed: with now 10, t1 2
  // and speed 0.5 that is 10.25 and 11.5. Absolute times are just multiplied by the speed, so 3
  // and 5 become 1.5 and 2.5. A duration of 0 still leaves an interval of a quarter, from 0.25 to
  // 0.5.
  const struct {
    int relative;
    double now;
    float speed, t1, t2;
    double start, end;
  } rows[] = {
      {1, 10, 1, 2, 99, 10.25, 12.5},         // a duration from now; t2 unused
      {0, 10, 1, 3, 5, 3, 5},                 // absolute times ignore the clock
      {0, 10, speed_two, 3, 5, 1.5, 2.5},     // dilated
      {1, 10, speed_two, 2, 99, 10.25, 11.5}, // only the duration is dilated
      {1, 0, 1, 0, 0, 0.25, 0.5},
  };
  for (const auto &op : ops) {
    for (const auto &row : rows) {
      timeline_reset();
      // Set after the reset, so that the row's values are the ones in force when the operation
      // runs.
      Tnow = row.now;
      action_speed = row.speed;
      op.op(row.relative, row.t1, row.t2);
      Event *e = only_event();
      // only_event has already reported the failure; skipping the row avoids reading through null
      // and lets the others run.
      if (!e) continue;
      EXPECT_FLOAT_EQ(e->start, row.start) << op.name << " relative=" << row.relative << " t1=" << row.t1;
      EXPECT_FLOAT_EQ(e->end, row.end) << op.name << " relative=" << row.relative << " t1=" << row.t1;
    }
  }
}

TEST(SceneOperations, InstantTimeRules) {
  small_scene();
  using Op = std::function<void(int relative, float t)>;
  const Op ops[] = {
      [](int r, float t) { QZ3D_Scale_Object("a", r, t, 2); },
      [](int r, float t) { QZ3D_Scale_Object_X("a", r, t, 2); },
      [](int r, float t) { QZ3D_Scale_Object_Y("a", r, t, 2); },
      [](int r, float t) { QZ3D_Scale_Object_Z("a", r, t, 2); },
      [](int r, float t) { QZ3D_RemoveObject(r, t, "a"); },
      [](int r, float t) { QZ3D_RemoveDefinition(r, t, "b"); },
  };
  // A relative call happens at now + 0.25 and ignores its time argument: 99 gives 10.25 with the
  // clock at 10. An absolute time is dilated like the others, 4 * 0.5 = 2.
  const struct {
    int relative;
    float speed, t;
    double start;
  } rows[] = {
      {1, 1, 99, 10.25},  // whatever time is given
      {0, 1, 4, 4},
      {0, speed_two, 4, 2},
  };
  Tnow = 10;
  // These operations carry no names, so a failure is reported by its position in ops.
  int n = 0;
  for (const Op &op : ops) {
    for (const auto &row : rows) {
      timeline_reset();
      action_speed = row.speed;
      op(row.relative, row.t);
      Event *e = only_event();
      if (!e) continue;
      EXPECT_FLOAT_EQ(e->start, row.start) << "operation " << n << " relative=" << row.relative;
      // Exact, unlike the start: an instant event must have one and the same value at both ends.
      EXPECT_EQ(e->end, e->start) << "operation " << n;
    }
    n++;
  }
}

TEST(SceneOperations, InstantiateAtIsNotDilated) {
  open_test_window();
  define_type("b");
  action_speed = 0.5f;
  // With the speed at 0.5 a dilated start would be 3.5; the event has to keep the 7 it was given.
  QZ3D_Instantiate_Object_At("later", "b", 7, 1, 2, 3, 10, 20, 30);
  Event *e = only_event();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, QZ_InstantiateEvent);
  EXPECT_EQ(e->start, 7);
  EXPECT_EQ(e->end, 7);
  // The name can be looked up as soon as the call returns, so later operations can refer to an
  // instance that is not yet drawn.
  ObjectInstance *obj = instance("later");
  EXPECT_EQ(e->obj, obj);
  EXPECT_FALSE(on_list(obj));  // named now, drawn from its time on
  // The variant ending in Ref hands back the same instance that a lookup by name finds.
  ObjectInstance *ref = QZ3D_Instantiate_Object_At_Ref("later2", "b", 8, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ref, instance("later2"));
}

TEST(SceneOperations, EventParameters) {
  small_scene();
  ObjectInstance *a = instance("a"), *c = instance("c");
  // The table also pins some less obvious mappings. An orbit's axis selects the event kind, and
  // its angle arrives in p5 in radians, 90 degrees as 1.570795. QZ3D_BeamXYZ schedules a
  // QZ_DrawLineEvent, not a QZ_BeamXyzEvent, with 3 in p10, where QZ3D_DrawLine puts its own last
  // argument.
  const struct {
    const char *name;
    std::function<void()> op;
    int kind;
    ObjectInstance *obj, *obj2;
    // Only as many parameters as are listed get compared, so a short list leaves the rest
    // unchecked.
    std::vector<float> p;  // p1 onward
  } cases[] = {
      {"move", [] { QZ3D_Move_Object("a", 0, 0, 1, 1, 2, 3); }, QZ_MoveEvent, a, nullptr, {1, 2, 3, 0, 0, 0}},
      {"move by ref", [&] { QZ3D_Move_Obj_Ref(c, 0, 0, 1, 4, 5, 6); }, QZ_MoveEvent, c, nullptr, {4, 5, 6}},
      {"rotate", [] { QZ3D_Rotate_Object("a", 0, 0, 1, 10, 20, 30); }, QZ_RotateEvent, a, nullptr,
       {0, 0, 0, 10, 20, 30}},
      {"orbit x", [] { QZ3D_Orbit_Object("a", 0, 0, 1, 1, 2, 3, 'x', 90); }, QZ_OrbitXEvent, a, nullptr,
       {1, 2, 3, 0, 1.570795f, 0}},
      {"orbit y", [] { QZ3D_Orbit_Object("a", 0, 0, 1, 0, 0, 0, 'y', 180); }, QZ_OrbitYEvent, a, nullptr,
       {0, 0, 0, 0, 3.14159f, 0}},
      {"orbit z", [] { QZ3D_Orbit_Object("a", 0, 0, 1, 0, 0, 0, 'z', -90); }, QZ_OrbitZEvent, a, nullptr,
       {0, 0, 0, 0, -1.570795f, 0}},
      {"attach", [] { QZ3D_AttachOject("a", "c", 0, 0, 1); }, QZ_AttachEvent, a, c, {0, 0, 0, 0}},
      {"beam", [] { QZ3D_Beam(0, 0, 1, "c", "a", 0.1f, 0.2f, 0.3f); }, QZ_BeamEvent, c, a, {0.1f, 0.2f, 0.3f, 0}},
      {"line", [] { QZ3D_DrawLine(0, 0, 1, 0.1f, 0.2f, 0.3f, 1, 2, 3, 4, 5, 6, 7); }, QZ_DrawLineEvent, nullptr,
       nullptr, {0.1f, 0.2f, 0.3f, 1, 2, 3, 4, 5, 6, 7}},
      {"beamxyz", [] { QZ3D_BeamXYZ(0, 0, 1, 1, 0, 0, 1, 2, 3, 4, 5, 6); }, QZ_DrawLineEvent, nullptr, nullptr,
       {1, 0, 0, 1, 2, 3, 4, 5, 6, 3}},
      {"camera move", [] { QZ3D_Camera_Move(0, 0, 1, 7, 8, 9); }, QZ_CamMoveEvent, nullptr, nullptr, {7, 8, 9}},
      {"camera point", [] { QZ3D_Camera_Point(0, 0, 1, 7, 8, 9); }, QZ_CamPointEvent, nullptr, nullptr, {7, 8, 9}},
  };
  for (const auto &c : cases) {
    timeline_reset();
    c.op();
    Event *e = only_event();
    if (!e) continue;
    EXPECT_EQ(e->kind, c.kind) << c.name;
    EXPECT_EQ(e->obj, c.obj) << c.name;
    EXPECT_EQ(e->obj2, c.obj2) << c.name;
    // Copied into an array because p1 to p10 are separate fields; index k stands for p(k + 1).
    const float got[] = {e->p1, e->p2, e->p3, e->p4, e->p5, e->p6, e->p7, e->p8, e->p9, e->p10};
    for (size_t k = 0; k < c.p.size(); k++) EXPECT_FLOAT_EQ(got[k], c.p[k]) << c.name << " p" << k + 1;
  }
  // The orbit angle is converted in double and rounded once, to the last bit.
  const struct {
    // The expected values use 3.14159 for pi: 45 * 3.14159 / 180 = 0.7853975.
    float degrees, radians;
  } angles[] = {{90, 1.570795f}, {360, 6.28318f}, {45, 0.7853975f}};
  for (const auto &a : angles) {
    timeline_reset();
    QZ3D_Orbit_Object("a", 0, 0, 1, 0, 0, 0, 'y', a.degrees);
    // EXPECT_EQ instead of EXPECT_FLOAT_EQ, which would accept a result a few units in the last
    // place off.
    EXPECT_EQ(EventList->p5, a.radians) << a.degrees;
  }
}

// Scaling and removal name their instance; it need not exist yet.
TEST(SceneOperations, NameCarriersAndDefinitions) {
  open_test_window();
  ObjectType *b = define_type("b");
  // No instance called future is ever made. The calls must still queue an event, because the name
  // is looked up when the event falls due.
  const struct {
    std::function<void()> op;
    int kind;
    float p1;
  } cases[] = {
      {[] { QZ3D_Scale_Object("future", 0, 1, 2); }, QZ_ScaleEvent, 2},
      {[] { QZ3D_Scale_Object_X("future", 0, 1, 3); }, QZ_ScaleXEvent, 3},
      {[] { QZ3D_Scale_Object_Y("future", 0, 1, 4); }, QZ_ScaleYEvent, 4},
      {[] { QZ3D_Scale_Object_Z("future", 0, 1, 5); }, QZ_ScaleZEvent, 5},
      {[] { QZ3D_RemoveObject(0, 1, "future"); }, QZ_RemoveObjectEvent, 0},
  };
  for (const auto &c : cases) {
    timeline_reset();
    c.op();
    Event *e = only_event();
    if (!e) continue;
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_FLOAT_EQ(e->p1, c.p1);
    // Stops the test here, since the next line reads through the pointer.
    ASSERT_NE(e->obj, nullptr);
    EXPECT_STREQ(e->obj->name, "future");
    // The event's obj just carries the name; it is not entered among the instances, so a lookup
    // still finds nothing.
    EXPECT_EQ(instance("future"), nullptr);
  }
  timeline_reset();
  // Unlike the instance names above, a definition is looked up at the time of the call, so the
  // event already points at the type.
  QZ3D_RemoveDefinition(0, 1, "b");
  Event *e = only_event();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, QZ_RemoveDefinitionEvent);
  EXPECT_EQ(e->objtype, b);
}

TEST(SceneOperations, UnknownNames) {
  small_scene();
  // The operations disagree on unknown names, and the table fixes each behaviour. Move, orbit,
  // attach, beam and rmdef print an error and queue nothing. Rotate prints one but queues its
  // event anyway, and scale queues silently. An orbit reports a bad axis before a bad name, and
  // attach and beam report both names if both are unknown.
  const struct {
    const char *name;
    // At 2 the move error is followed by a list of the known instances; at 1 the error stands
    // alone. The other cases print their messages even at 0.
    int verbose;
    std::function<void()> op;
    // The complete expected output, compared exactly, so an extra or missing line fails the case.
    const char *output;
    size_t scheduled;
  } cases[] = {
      {"move", 1, [] { QZ3D_Move_Object("zz", 0, 0, 1, 0, 0, 0); },
       "Error14: Unknown object instance name 'zz'\n", 0},
      {"move listing", 2, [] { QZ3D_Move_Object("zz", 0, 0, 1, 0, 0, 0); },
       "Error14: Unknown object instance name 'zz'\nThe known objects where:\n\t'c'\n\t'a'\n", 0},
      {"move null", 0, [] { QZ3D_Move_Obj_Ref(nullptr, 0, 0, 1, 0, 0, 0); }, "Error14a: Null object Moved.\n", 0},
      {"rotate", 0, [] { QZ3D_Rotate_Object("zz", 0, 0, 1, 0, 0, 0); },
       "Error15: Unknown object instance name 'zz'\n", 1},
      {"orbit", 0, [] { QZ3D_Orbit_Object("zz", 0, 0, 1, 0, 0, 0, 'y', 9); },
       "Error16: Unknown object instance name 'zz'\n", 0},
      {"orbit axis", 0, [] { QZ3D_Orbit_Object("a", 0, 0, 1, 0, 0, 0, 'w', 9); }, "Bad orbit axis w\n", 0},
      {"orbit axis and name", 0, [] { QZ3D_Orbit_Object("zz", 0, 0, 1, 0, 0, 0, 'w', 9); },
       "Bad orbit axis w\nError16: Unknown object instance name 'zz'\n", 0},
      {"attach", 0, [] { QZ3D_AttachOject("zz", "yy", 0, 0, 1); },
       "Error12: Unknown object instance name 'zz'\nError13: Unknown object instance name 'yy'\n", 0},
      {"attach carrier", 0, [] { QZ3D_AttachOject("a", "yy", 0, 0, 1); },
       "Error13: Unknown object instance name 'yy'\n", 0},
      {"beam", 0, [] { QZ3D_Beam(0, 0, 1, "zz", "yy", 1, 1, 1); },
       "Error17: Unknown object instance name 'zz'\nError18: Unknown object instance name 'yy'\n", 0},
      {"beam to", 0, [] { QZ3D_Beam(0, 0, 1, "a", "yy", 1, 1, 1); },
       "Error18: Unknown object instance name 'yy'\n", 0},
      {"rmdef", 0, [] { QZ3D_RemoveDefinition(0, 1, "zz"); },
       "Error2: RmDef:  Unknown object definition  'zz'\n", 0},
      {"scale is checked when due", 0, [] { QZ3D_Scale_Object("zz", 0, 1, 2); }, "", 1},
  };
  for (const auto &c : cases) {
    timeline_reset();
    QZverbose = c.verbose;
    EXPECT_EQ(output_of(c.op), c.output) << c.name;
    EXPECT_EQ(queue_records().size(), c.scheduled) << c.name;
  }
  timeline_reset();
  QZ3D_Rotate_Object("zz", 0, 0, 1, 0, 0, 0);
  // The null instance is what later makes the running rotation warn that it has no object.
  EXPECT_EQ(EventList->obj, nullptr);  // scheduled without an instance
}

TEST(SceneOperations, MasterScaleAppliesToPlacedPositionsOnly) {
  open_test_window();
  define_type("b");
  // Both globals are read while the instance is being placed, so they are set before the call: (1,
  // 0, -3) becomes (2, 0, -6), and the face is copied into the instance.
  qz3d_mscale = 2;
  qz3d_face = 2;
  ObjectInstance *now = QZ3D_Instantiate_Object("now", "b", 1, 0, -3, 10, 20, 30);
  EXPECT_EQ(now->x, 2);
  EXPECT_EQ(now->z, -6);
  EXPECT_EQ(now->yrot, 20);  // angles as given
  EXPECT_EQ(now->face, 2);
  QZ3D_Instantiate_Object_At("later", "b", 5, 1, 1, 1, 0, 0, 0);
  EXPECT_EQ(instance("later")->y, 2);

  // Drops the instantiation queued for time 5, so the loop below meets only the three events that
  // follow.
  timeline_reset();
  QZ3D_Move_Object("now", 0, 0, 1, 1, 0, 0);
  QZ3D_Orbit_Object("now", 0, 0, 1, 1, 0, 0, 'y', 90);
  QZ3D_Camera_Move(0, 0, 1, 1, 0, 0);
  // With the master scale applied, p1 would be 2. Move targets, orbit centres and camera positions
  // are taken as given.
  for (Event *e : queue_records()) EXPECT_EQ(e->p1, 1) << "kind " << e->kind;
}

TEST(SceneOperations, WhereisReportsTheGivenPosition) {
  open_test_window();
  define_type("b");
  QZ3D_Instantiate_Object_At("later", "b", 50, 4, 5, 6, 0, 0, 0);
  Tnow = 3;
  float t = -1, x = -1, y = -1, z = -1;
  QZ3D_Whereis_Object("later", &t, &x, &y, &z);
  // The time reported is the clock's 3, not the 50 at which the instance is due to appear.
  EXPECT_EQ(t, 3);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 5);
  EXPECT_EQ(z, 6);
  // Markers that no successful call would leave here; finding them unchanged shows that an unknown
  // name writes nothing to the outputs.
  t = x = y = z = -1;
  EXPECT_EQ(output_of([&] { QZ3D_Whereis_Object("zz", &t, &x, &y, &z); }),
            "Error14a: Unknown object instance name 'zz'\n");
  EXPECT_EQ(t, -1);
  EXPECT_EQ(x, -1);
  EXPECT_FLOAT_EQ(QZ3d_TimeQuery(), 3);
}

TEST(SceneOperations, LineInsideADefinitionIsCompiledNotScheduled) {
  open_test_window();
  ObjectType *type = QZ3D_Define_Object_Begin("marked");
  QZ3D_Set_Color(1, 1, 1, 1);
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);  // an open batch the line has to end
  QZ3D_DrawLine(0, 0, 10, 1, 0, 0, -1, -2, 0, 3, 4, 0, 2);
  // A second triangle after the line shows that filling can resume once the line has interrupted
  // the batch.
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  QZ3D_Define_Object_End();
  // The times 0 and 10 have no effect inside a definition: the line becomes part of the type's
  // display list, and no event is made.
  EXPECT_EQ(EventList, nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Playing the list back shows what was really compiled: both triangles, and one line from (-1,
  // -2) to (3, 4).
  Feedback fb = play_feedback(type->dlist);
  EXPECT_EQ(fb.filled.size(), 2u);
  ASSERT_EQ(fb.lines.size(), 1u);
  EXPECT_NEAR(fb.lines[0].v[0].x, -1, 1e-3);
  EXPECT_NEAR(fb.lines[0].v[0].y, -2, 1e-3);
  EXPECT_NEAR(fb.lines[0].v[1].x, 3, 1e-3);
  EXPECT_NEAR(fb.lines[0].v[1].y, 4, 1e-3);
}

TEST(SceneOperations, RemoveBeamListKeepsTheOtherEventsInOrder) {
  small_scene();
  ObjectInstance *a = instance("a"), *c = instance("c");
  QZ3D_Beam(0, 1, 5, "a", "c", 1, 0, 0);
  QZ3D_Move_Object("a", 0, 2, 5, 0, 0, 0);
  // Queued directly, as a cone beam at time 3. The beams to be taken out thus stand at the head
  // (1), between others (3) and just before the tail (6).
  EnqueueBeamEvent(3, 5, a, c, QZ_ConeBeamEvent, 1, 1, 1, 1);
  QZ3D_DrawLine(0, 4, 5, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1);
  QZ3D_Beam(0, 6, 7, "c", "a", 1, 0, 0);
  QZ3D_Camera_Move(0, 8, 9, 0, 0, 0);
  QZ3D_RemoveBeamList();
  std::vector<int> kinds;
  for (Event *e : queue_records()) kinds.push_back(e->kind);
  // Beams and cone beams go, while the drawn line stays although it is queued through a similar
  // call.
  EXPECT_EQ(kinds, (std::vector<int>{QZ_MoveEvent, QZ_DrawLineEvent, QZ_CamMoveEvent}));
  EXPECT_EQ(EventTail->kind, QZ_CamMoveEvent);
  // A second call on a queue without beams must leave it as it is.
  QZ3D_RemoveBeamList();  // nothing left to take
  EXPECT_EQ(queue_records().size(), 3u);
}

TEST(SceneOperations, Settings) {
  // The order of the rows matters, because the state carries over from one to the next. Only a
  // capital B gives 1. The final x follows a B, which shows that an unknown letter sets the state
  // to 0 instead of leaving it alone.
  const struct {
    char state;
    int want;
  } states[] = {{'B', 1}, {'b', 0}, {'F', 0}, {'B', 1}, {'x', 0}};
  for (const auto &s : states) {
    QZ3D_Set_FGBG_State(s.state);
    EXPECT_EQ(bgnfg_state, s.want) << s.state;
  }
  QZ3D_BGcolor(0.1f, 0.2f, 0.3f);
  EXPECT_EQ(clrcolor[2], 0.3f);
  QZ3D_Beam_Offset(2.5f);
  EXPECT_EQ(beamoffset, 2.5f);
}
