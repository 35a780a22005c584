/*
 * Checks running motions from the moment they are realized to the frame that takes them off
 * MotionList. Most tests set frame_period, put events straight into the queue, have realize_due or
 * the frame helpers turn them into motions, then step frames and read the instances,
 * CameraPosition and the lists. The same record travels from EventList to MotionList and on to
 * EventFreeList, so a test can follow one motion by its pointer. Queue, lists, clock and camera
 * are shared globals, which is why the tests that loop over cases call timeline_reset after each
 * one.
 */
#include <cmath>
#include <deque>

#include "scene_frames.h"

// The deque is static and grows only at its end, so the returned pointers stay valid while events
// and motions hold them, even after the test that asked for them is over. A vector would move its
// elements when it grew.
static ObjectInstance *placed_at(float x, float y, float z) {
  static std::deque<ObjectInstance> instances;
  ObjectInstance *i = &instances.emplace_back();
  i->x = x, i->y = y, i->z = z;
  return i;
}

TEST(MoveObjects, StraightLineMoveArrivesOnTimeAndSnaps) {
  frame_period = 0.1f;
  ObjectInstance *boat = placed_at(0, 0, 0);
  EnqueueEvent(0, 10, boat, QZ_MoveEvent, 10, 0, 0, 0, 0, 0);
  realize_due();
  Motion *m = MotionList;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(EventList, nullptr);

  // run_until stops before the frame at the given time, so the boat is still near 5. The direct
  // MoveObjects call then carries it one step of 10 / 10 * 0.1 = 0.1 further, to 5.1.
  run_until(5);
  MoveObjects();  // the frame that begins at 5
  EXPECT_NEAR(boat->x, 5.1, 1e-4);

  // MoveObjects does not advance the clock, so the test does it; otherwise the frame at 5 would be
  // played a second time.
  Tnow += frame_period;
  run_until(10.05);
  // Compared exactly, since the end of a move puts the target itself into the instance. A hundred
  // added steps of 0.1 could miss 10 by a rounding error.
  EXPECT_EQ(boat->x, 10.0f);
  EXPECT_EQ(MotionList, nullptr);
  // The record seen running earlier now heads the free list, ready for the next enqueue.
  EXPECT_EQ(EventFreeList, m);
}

TEST(MoveObjects, OvershootingLastFrameSnapsMovesButNotCameraMotions) {
  frame_period = 0.3f;  // the frame at 0.9 covers three times the 0.1 left
  ObjectInstance *boat = placed_at(0, 0, 0);
  EnqueueEvent(0, 1, boat, QZ_MoveEvent, 1, 0, 0, 0, 0, 0);
  EnqueueEvent(0, 1, boat, QZ_RotateEvent, 0, 0, 0, 10, 20, 30);
  EnqueueEvent(0, 1, nullptr, QZ_CamMoveEvent, 1, 0, 0, 0, 0, 0);
  realize_due();
  run_until(1.0);
  // The frames before time 1 start at 0, 0.3, 0.6 and 0.9. This further pass is the first one past
  // the end, and takes the motions off the list.
  MoveObjects();
  EXPECT_EQ(boat->x, 1.0f);
  EXPECT_EQ(boat->xrot, 10.0f);
  EXPECT_EQ(boat->yrot, 20.0f);
  EXPECT_EQ(boat->zrot, 30.0f);
  // Four steps of 0.3 from 0 reach 1.2, so the bound of 1.1 tells an overshoot from a snap to 1.
  EXPECT_GT(CameraPosition.cx, 1.1f);  // stays where the overshoot left it
  EXPECT_EQ(MotionList, nullptr);
}

TEST(MoveObjects, SecondMoveReplacesRunningOneFromWhereTheInstanceIs) {
  frame_period = 0.1f;
  ObjectInstance *boat = placed_at(0, 0, 0);
  EnqueueEvent(0, 10, boat, QZ_MoveEvent, 10, 0, 0, 0, 0, 0);
  EnqueueEvent(5, 10, boat, QZ_MoveEvent, 0, 10, 0, 0, 0, 0);
  realize_due();
  Motion *first = MotionList;
  run_until(5);
  EXPECT_EQ(motion_records().size(), 1u);
  // With one motion left, a different pointer and the target y of 10 in p2 show that the newer
  // record took over, rather than the old one being changed in place.
  EXPECT_NE(MotionList, first);
  EXPECT_EQ(MotionList->p2, 10.0f);
  float x_at_switch = boat->x;
  EXPECT_NEAR(x_at_switch, 5.0, 0.2);
  MoveObjects();
  // The new move runs from about (5, 0) to (0, 10), so x falls again although the first move was
  // aiming at x = 10.
  EXPECT_LT(boat->x, x_at_switch);  // now heading back toward x = 0
  run_until(10.05);
  EXPECT_EQ(boat->x, 0.0f);
  EXPECT_EQ(boat->y, 10.0f);
}

// Replacement goes by instance and kind together. Plain beams and lines pile up, but cone beams,
// attachments and moves give way to a newer one of the same instance. Camera motions have no
// instance and are matched by kind alone: two moves and one aim leave two motions.
TEST(RealizeMotion, ReplacesOnlySameInstanceAndKindAndNeverBeamsOrLines) {
  ObjectInstance *a = placed_at(0, 0, 0), *b = placed_at(1, 0, 0), *c = placed_at(2, 0, 0);
  struct Case {
    const char *what;
    void (*schedule)(ObjectInstance *, ObjectInstance *, ObjectInstance *);
    // How many motions still run once every event of the case has been realized.
    size_t motions_left;
  };
  const Case cases[] = {
      {"two beams from a", [](ObjectInstance *a, ObjectInstance *b, ObjectInstance *c) {
         EnqueueBeamEvent(0, 5, a, b, QZ_BeamEvent, 1, 0, 0, 0);
         EnqueueBeamEvent(0, 5, a, c, QZ_BeamEvent, 0, 1, 0, 0);
       }, 2},
      {"two lines", [](ObjectInstance *, ObjectInstance *, ObjectInstance *) {
         EnqueueBeamXyzEvent(0, 5, 0, 0, 0, 1, 1, 1, QZ_DrawLineEvent, 1, 1, 1, 1);
         EnqueueBeamXyzEvent(0, 5, 0, 0, 0, 2, 2, 2, QZ_DrawLineEvent, 1, 1, 1, 1);
         EnqueueBeamXyzEvent(0, 5, 0, 0, 0, 2, 2, 2, QZ_BeamXyzEvent, 1, 1, 1, 3);
         EnqueueBeamXyzEvent(0, 5, 0, 0, 0, 1, 2, 2, QZ_BeamXyzEvent, 1, 1, 1, 3);
       }, 4},
      {"two cone beams from a", [](ObjectInstance *a, ObjectInstance *b, ObjectInstance *c) {
         EnqueueBeamEvent(0, 5, a, b, QZ_ConeBeamEvent, 1, 0, 0, 1);
         EnqueueBeamEvent(0, 5, a, c, QZ_ConeBeamEvent, 0, 1, 0, 1);
       }, 1},
      {"moves of a and b, a rotation of a", [](ObjectInstance *a, ObjectInstance *b, ObjectInstance *) {
         EnqueueEvent(0, 5, a, QZ_MoveEvent, 1, 1, 1, 0, 0, 0);
         EnqueueEvent(0, 5, b, QZ_MoveEvent, 1, 1, 1, 0, 0, 0);
         EnqueueEvent(0, 5, a, QZ_RotateEvent, 0, 0, 0, 1, 1, 1);
       }, 3},
      {"two attachments of a", [](ObjectInstance *a, ObjectInstance *b, ObjectInstance *c) {
         EnqueueBeamEvent(0, 5, a, b, QZ_AttachEvent, 0, 0, 0, 0);
         EnqueueBeamEvent(0, 5, a, c, QZ_AttachEvent, 0, 0, 0, 0);
       }, 1},
      {"camera moves and aims", [](ObjectInstance *, ObjectInstance *, ObjectInstance *) {
         EnqueueEvent(0, 5, nullptr, QZ_CamMoveEvent, 1, 1, 1, 0, 0, 0);
         EnqueueEvent(0, 5, nullptr, QZ_CamMoveEvent, 2, 2, 2, 0, 0, 0);
         EnqueueEvent(0, 5, nullptr, QZ_CamPointEvent, 2, 2, 2, 0, 0, 0);
       }, 2},
  };
  for (const Case &k : cases) {
    k.schedule(a, b, c);
    // Taken before realize_due empties the queue. All events of a case start at 0 and equal starts
    // keep their enqueue order, so the tail is the one realized last.
    Event *last = EventTail;
    realize_due();
    EXPECT_EQ(motion_records().size(), k.motions_left) << k.what;
    EXPECT_EQ(MotionList, last) << k.what;  // the newest is at the head
    // The cases share a, b and c, so a motion left over from one would be counted, or replaced, in
    // the next.
    timeline_reset();
  }
}

TEST(MoveObjects, OrbitAboutYFromXAxisEndsNearZAxis) {
  frame_period = 0.1f;
  ObjectInstance *moon = placed_at(5, 0, 0);
  EnqueueEvent(0, 10, moon, QZ_OrbitYEvent, 0, 0, 0, 0, 1.570795f, 0);
  realize_due();
  run_until(10.05);
  EXPECT_EQ(MotionList, nullptr);
  // The last frame before the end is at 9.9, where the angle is 0.99 of the quarter turn: x is
  // about 5 * 0.0157 = 0.08 and z about 4.999. An orbit is not snapped to its end angle, hence the
  // wide tolerance on x.
  EXPECT_NEAR(moon->x, 0.0, 0.1);
  EXPECT_NEAR(moon->z, 5.0, 0.01);
  EXPECT_EQ(moon->y, 0.0f);
  EXPECT_NEAR(std::hypot(moon->x, moon->z), 5.0, 1e-4);
}

// Start angle and swept angle of the x and z orbits, which add the start angle to the sweep.
TEST(MoveObjects, OrbitStartAngleByQuadrant) {
  struct Case {
    int kind;
    float x, y, z;
    // Expected start angle in radians, measured from +x towards +y for the z orbit and from +y
    // towards +z for the x orbit. For (0, 3, 4) that is 1.570795 - atan(0.75), about 0.927. On the
    // centre, where no direction exists, it is 0.
    double angle;
  };
  const Case cases[] = {
      {QZ_OrbitZEvent, 0, 5, 0, 1.570795},       // on +y
      {QZ_OrbitZEvent, 5, 0, 0, 0},              // on +x
      {QZ_OrbitZEvent, -5, 0, 0, -3.14159},      // on -x
      {QZ_OrbitZEvent, 0, -5, 0, 3 * 1.570795},  // on -y
      {QZ_OrbitXEvent, 0, 3, 4, 1.570795 - std::atan(0.75)},
      {QZ_OrbitXEvent, 0, 0, 0, 0},              // on the centre
  };
  frame_period = 0.1f;
  for (const Case &c : cases) {
    ObjectInstance *moon = placed_at(c.x, c.y, c.z);
    // Starting at Tnow makes the motion due at once, whatever the clock shows.
    EnqueueEvent(Tnow, Tnow + 10, moon, c.kind, 0, 0, 0, 0, 1.0f, 0);
    realize_due();
    MoveObjects();
    Motion *m = MotionList;
    EXPECT_EQ(m->started, 1);
    EXPECT_NEAR(m->p7, c.angle, 1e-5) << c.x << "," << c.y << "," << c.z;
    // p5 was enqueued as the sweep of 1.0, and the first pass adds the start angle to it: from +y
    // it becomes 2.570795. Doing so on each pass would make the orbit run away, and started is 1
    // from then on.
    EXPECT_NEAR(m->p5, 1.0 + c.angle, 1e-5);
    // The distance from the centre, which is the origin here: 5 for (0, 3, 4).
    EXPECT_NEAR(m->p9, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), 1e-5);
    EXPECT_EQ(m->p12, 10.0f);
    // The first frame leaves it at its start angle.
    EXPECT_NEAR(moon->x, c.x, 1e-4);
    EXPECT_NEAR(moon->y, c.y, 1e-4);
    EXPECT_NEAR(moon->z, c.z, 1e-4);
    timeline_reset();
  }
}

TEST(MoveObjects, OrbitBegunLateKeepsItsRateAndIsCutOffAtEnd) {
  frame_period = 0.1f;
  ObjectInstance *moon = placed_at(5, 0, 0);
  EnqueueEvent(0, 10, moon, QZ_OrbitYEvent, 0, 0, 0, 0, 1.0f, 0);
  realize_due();
  // Jumping the clock past the start stands for a frame that came late.
  Tnow = 0.5;  // first advanced half a unit late
  MoveObjects();
  Motion *m = MotionList;
  EXPECT_EQ(m->p11, 0.5f);
  Tnow = 9.9;
  MoveObjects();
  // The sweep is counted from the first pass at 0.5 but still divided by the full duration of 10.
  // At 9.9 that gives 9.4 / 10 = 0.94 of the 1.0 radian.
  EXPECT_NEAR(std::atan2(moon->z, moon->x), 1.0 * 9.4 / 10, 1e-4);
  Tnow = 10;
  MoveObjects();
  EXPECT_EQ(MotionList, nullptr);
  // The pass at the end time only removes the orbit. The angle stays at 0.94 and the remaining
  // 0.06 is not made up.
  EXPECT_NEAR(std::atan2(moon->z, moon->x), 0.94, 1e-4);
}

TEST(MoveObjects, AttachmentFollowsCarrierUntilItsEnd) {
  frame_period = 0.1f;
  ObjectInstance *rider = placed_at(0, 0, 0), *horse = placed_at(1, 2, 3);
  EnqueueBeamEvent(0, 2, rider, horse, QZ_AttachEvent, 0, 0, 0, 0);
  EnqueueEvent(0, 4, horse, QZ_MoveEvent, 9, 2, 3, 0, 0, 0);
  realize_due();
  run_frame();
  EXPECT_EQ(rider->x, horse->x);
  EXPECT_EQ(rider->z, 3.0f);
  run_until(2.05);
  // The horse covers 8 units in 4, so it drops the rider near x = 5 at time 2 and goes on alone.
  float left_at = rider->x;
  EXPECT_EQ(motion_records().size(), 1u);  // attachment over, move goes on
  run_until(3);
  EXPECT_EQ(rider->x, left_at);
  EXPECT_GT(horse->x, left_at);
}

TEST(MoveObjects, CameraMotionsSetMovedEveryFrame) {
  frame_period = 0.1f;
  // The camera is global and keeps what earlier tests did to it; the distances checked below count
  // from zero.
  CameraPosition = {};
  EnqueueEvent(0, 1, nullptr, QZ_CamMoveEvent, 10, 0, 0, 0, 0, 0);
  EnqueueEvent(0, 1, nullptr, QZ_CamPointEvent, 0, 0, -10, 0, 0, 0);
  realize_due();
  for (int k = 0; k < 5; k++) {
    // Cleared before each frame, so the 1 read afterwards must come from that very frame.
    CameraPosition.moved = 0;
    run_frame();
    EXPECT_EQ(CameraPosition.moved, 1);
  }
  // Five frames of 0.1 are half of the motion's duration, so both camera motions are halfway.
  EXPECT_NEAR(CameraPosition.cx, 5.0, 1e-3);
  EXPECT_NEAR(CameraPosition.pz, -5.0, 1e-3);
}

TEST(MoveObjects, MoveAndRotateWithoutInstanceWarnEveryFrame) {
  frame_period = 0.5f;
  EnqueueEvent(0, 2, nullptr, QZ_MoveEvent, 1, 2, 3, 0, 0, 0);
  EnqueueEvent(0, 2, nullptr, QZ_RotateEvent, 0, 0, 0, 4, 5, 6);
  realize_due();
  std::string out = output_of([] { run_until(2.5); });
  const std::string move =
      "Warning: In MoveObject, 'No Object' (?) at T=0.5  {Motion was to occur from 0 to 2 moving to (1,2,3)}\n";
  const std::string rotate =
      "Warning: In RotateObject, 'No Object' (?) at T=0.5  {Motion was to occur from 0 to 2 moving to (4,5,6)}\n";
  EXPECT_NE(out.find(rotate), std::string::npos) << out;
  EXPECT_NE(out.find(move), std::string::npos) << out;
  size_t count = 0;
  // The search text names MoveObject, so the RotateObject warnings are not counted.
  for (size_t at = out.find("Warning: In MoveObject"); at != std::string::npos;
       at = out.find("Warning: In MoveObject", at + 1))
    count++;
  EXPECT_EQ(count, 4u);  // frames at 0, 0.5, 1, 1.5
  // Motions without an instance still expire at their end time.
  EXPECT_EQ(MotionList, nullptr);
}

TEST(MoveObjects, BeamStaysOnMotionListOverItsInterval) {
  // A quarter is exact in binary, so the clock lands on 2 and 4 without rounding error.
  frame_period = 0.25f;
  ObjectInstance *a = placed_at(0, 0, 0), *b = placed_at(1, 0, 0);
  EnqueueBeamEvent(2, 4, a, b, QZ_BeamEvent, 1, 0, 0, 0);
  run_until(1.75);
  EXPECT_EQ(MotionList, nullptr);
  run_until(2);
  ASSERT_NE(MotionList, nullptr);
  run_until(4);
  EXPECT_NE(MotionList, nullptr);  // the frame at 4 ends it
  run_frame();
  EXPECT_EQ(MotionList, nullptr);
}

TEST(Draw, FrozenFrameDropsMotionsWhoseTimeIsUp) {
  // Realized in queue order, so the line ending at 5 is the newer, at the head.
  EnqueueBeamXyzEvent(1, 8, 0, 0, 0, 1, 1, 1, QZ_DrawLineEvent, 1, 1, 1, 2);
  EnqueueBeamXyzEvent(1, 5.00005, 0, 0, 0, 1, 1, 1, QZ_DrawLineEvent, 1, 1, 1, 2);
  Tnow = 1;
  while (EventList) RealizeMotion();
  // Both lines must be running, or the checks on the survivor's links would prove nothing.
  ASSERT_TRUE(MotionList && MotionList->next);
  ASSERT_FLOAT_EQ(float(MotionList->end), 5.00005f);

  // The remaining 0.00005 is less than the 0.0001 margin, so the head of the list goes while the
  // line ending at 8 stays.
  Tnow = 5;  // within 0.0001 of the end counts as ended
  DrawlinesDuringfreeze();
  ASSERT_NE(MotionList, nullptr);
  EXPECT_EQ(MotionList->end, 8);
  // Taking off the head must clear the survivor's back link, which pointed at the released record.
  EXPECT_EQ(MotionList->prev, nullptr);
  EXPECT_EQ(MotionList->next, nullptr);
  ASSERT_NE(EventFreeList, nullptr);
  EXPECT_FLOAT_EQ(float(EventFreeList->end), 5.00005f);
  EXPECT_EQ(Tnow, 5) << "a frozen frame moves nothing";
}
