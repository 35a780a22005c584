/*
 * Queues removals, scalings and an unknown kind of event, then checks which records and instances
 * remain. A test enqueues events, calls realize_due to take those already due, often lets
 * run_until carry the clock on, and reads the global lists: EventList for what waits, MotionList
 * for what is running, ObjectList for what is placed. The start times decide what a removal meets,
 * so several tests keep one motion running and another queued when it falls due. Events that go by
 * name hold a separate carrier instance, and the name is looked up only when the event is
 * realized.
 */
#include <GL/gl.h>

#include <cstring>

#include "scene_frames.h"

// The hash tables and the frame step are globals shared by the tests, so they are set again before
// each one; several tests define types under the same names.
class Realization : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window();
    hash_init(Types_hashtable);
    hash_init(Objects_hashtable);
    frame_period = 0.1f;
  }
};

TEST_F(Realization, RemovingTransparentInstanceTakesItOffBothListsAndDropsItsMoves) {
  define_type("glass", 0.5f);
  define_type("stone");
  ObjectInstance *pane = add_object("pane", "glass");
  ObjectInstance *rock = add_object("rock", "stone");
  ASSERT_TRUE(on_transparent_list(pane));
  EnqueueEvent(0, 10, pane, QZ_MoveEvent, 10, 0, 0, 0, 0, 0);
  EnqueueEvent(0, 10, rock, QZ_MoveEvent, 10, 0, 0, 0, 0, 0);
  EnqueueEvent(3, 4, pane, QZ_RotateEvent, 0, 0, 0, 90, 0, 0);
  // Due at 1, when pane's move (0 to 10) is running and its rotation (from 3) is still queued, so
  // this one event has to clear records from both lists.
  EnqueueEvent(1, 1, make_name_carrier("pane"), QZ_RemoveObjectEvent, 0, 0, 0, 0, 0, 0);
  realize_due();
  run_until(1);

  EXPECT_FALSE(on_list(pane));
  EXPECT_FALSE(on_transparent_list(pane));
  EXPECT_TRUE(on_list(rock));
  EXPECT_EQ(instance("pane"), pane);  // still allocated, still named
  ASSERT_EQ(motion_records().size(), 1u);
  EXPECT_EQ(MotionList->obj, rock);
  EXPECT_EQ(EventList, nullptr);      // its pending rotation went too
  // Running on to 5 passes the rotation's start and stays inside the move's span, so a leftover
  // move would show as a changed x.
  float x = pane->x;
  run_until(5);
  EXPECT_EQ(pane->x, x);
}

TEST_F(Realization, RemovingDefinitionKeepsItsScheduledInstances) {
  ObjectType *ship = define_type("ship");
  define_type("buoy");
  ObjectInstance *placed = add_object("placed", "ship");
  ObjectInstance *other = add_object("other", "buoy");
  // Made but not placed: it joins ObjectList only when its event at 5 is realized, which is why
  // the removal at 2 passes it by.
  ObjectInstance *later = make_object("later", "ship");
  EnqueueEvent(5, 5, later, QZ_InstantiateEvent, 0, 0, 0, 0, 0, 0);
  EnqueueEvent(0, 10, placed, QZ_MoveEvent, 1, 1, 1, 0, 0, 0);
  EnqueueEvent(3, 4, placed, QZ_MoveEvent, 2, 2, 2, 0, 0, 0);
  EnqueueEvent(2, 2, ship, QZ_RemoveDefinitionEvent, 0, 0, 0, 0, 0, 0);
  realize_due();
  QZverbose = 1;
  std::string out = output_of([] { run_until(2); });
  // ship is the first type defined, hence Id=1. The text is searched for, not compared whole,
  // because verbose output may hold other lines.
  EXPECT_NE(out.find("Removing definition Id=1 @ T=2\n"), std::string::npos) << out;

  EXPECT_EQ(instance("placed"), nullptr);
  EXPECT_EQ(hash_access("ship", Types_hashtable), nullptr);
  EXPECT_EQ(ObjectTypeList->next, nullptr);  // only buoy is left
  EXPECT_EQ(ObjectList, other);
  EXPECT_EQ(MotionList, nullptr);
  // The move of placed that was due at 3 is gone; only the placement of later still waits.
  ASSERT_EQ(queue_records().size(), 1u);
  EXPECT_EQ(EventList->kind, QZ_InstantiateEvent);
  EXPECT_FALSE(glIsList(1));

  run_until(5);
  EXPECT_TRUE(on_list(later));
  // A newly placed instance goes to the head of the list, in front of other.
  EXPECT_EQ(ObjectList, later);
}

TEST_F(Realization, ScaleKindsSetTheirAxesOrReportTheName) {
  define_type("box");
  ObjectInstance *crate = add_object("crate", "box");
  struct Case {
    int kind;
    // The scales expected after an event of value 2; an axis the kind does not name must read 1.
    // The rows share one crate, so the Y row expects x back at 1 although the X row left it at 2.
    float x, y, z;
    const char *unknown;
  };
  const Case cases[] = {
      {QZ_ScaleEvent, 2, 2, 2, "Error1: Unknown object instance name 'ghost'\n"},
      {QZ_ScaleXEvent, 2, 1, 1, "Error2: Unknown object instance name 'ghost'\n"},
      {QZ_ScaleYEvent, 1, 2, 1, "Error3a: Unknown object instance name 'ghost'\n"},
      {QZ_ScaleZEvent, 1, 1, 2, "Error4: Unknown object instance name 'ghost'\n"},
  };
  for (const Case &c : cases) {
    // Cleared so that the 1 expected below comes from this round's event and not from an earlier
    // one.
    crate->scaled = 0;
    EnqueueEvent(Tnow, Tnow, make_name_carrier("crate"), c.kind, 2, 0, 0, 0, 0, 0);
    EnqueueEvent(Tnow, Tnow, make_name_carrier("ghost"), c.kind, 2, 0, 0, 0, 0, 0);
    // Both events start at Tnow, so one call realizes them without a frame. The exact comparison
    // also shows that scaling the known crate prints nothing while QZverbose is off.
    std::string out = output_of(realize_due);
    EXPECT_EQ(out, c.unknown);
    EXPECT_EQ(crate->scaled, 1);
    EXPECT_EQ(crate->xscale, c.x);
    EXPECT_EQ(crate->yscale, c.y);
    EXPECT_EQ(crate->zscale, c.z);
  }
  QZverbose = 1;
  EnqueueEvent(Tnow, Tnow, make_name_carrier("crate"), QZ_ScaleEvent, 1.5f, 0, 0, 0, 0, 0);
  EXPECT_EQ(output_of(realize_due), "Scaling to 1.500000\n");
}

TEST_F(Realization, RemovingInstanceNotYetPlacedWarnsAndPlacementStillHappens) {
  define_type("glass", 0.5f);
  ObjectInstance *pane = make_object("pane", "glass");
  EnqueueEvent(5, 5, pane, QZ_InstantiateEvent, 0, 0, 0, 0, 0, 0);
  // Both removals are due at 2, and events with equal starts are realized in order of arrival,
  // which fixes the order of the two warnings. pane already exists here, but counts as missing
  // until it is placed.
  EnqueueEvent(2, 2, make_name_carrier("pane"), QZ_RemoveObjectEvent, 0, 0, 0, 0, 0, 0);
  EnqueueEvent(2, 2, make_name_carrier("nobody"), QZ_RemoveObjectEvent, 0, 0, 0, 0, 0, 0);
  std::string out = output_of([] { run_until(2); });
  EXPECT_EQ(out,
            "Warning: rmobj, no object instance pane exists.\n"
            "Warning: rmobj, no object instance nobody exists.\n");
  run_until(5);
  EXPECT_TRUE(on_list(pane));
  EXPECT_TRUE(on_transparent_list(pane));
}

TEST_F(Realization, UnknownInstantKindIsReportedAndDropped) {
  EnqueueEvent(0, 0, nullptr, 77, 0, 0, 0, 0, 0, 0);
  // Kept before the event is realized, to show afterwards that this same record went to the head
  // of the free list.
  Event *e = EventList;
  EXPECT_EQ(output_of(realize_due),
            "\nPlease notify my author that there are other event kinds which are > QZ_CamPointEvent (77)\n\n");
  EXPECT_EQ(EventList, nullptr);
  EXPECT_EQ(EventFreeList, e);
}

// The records freed by a removal reach the free list in the order a walk of
// MotionList, then of the queue, would put them there.
TEST_F(Realization, DestroyReleasesMotionsThenQueuedEventsInListOrder) {
  define_type("stone");
  ObjectInstance *a = add_object("a", "stone");
  ObjectInstance *b = add_object("b", "stone");
  EnqueueEvent(0, 10, a, QZ_MoveEvent, 1, 0, 0, 0, 0, 0);
  EnqueueEvent(0, 10, b, QZ_MoveEvent, 1, 0, 0, 0, 0, 0);
  EnqueueEvent(0, 10, a, QZ_RotateEvent, 0, 0, 0, 1, 0, 0);
  EnqueueEvent(4, 10, a, QZ_MoveEvent, 2, 0, 0, 0, 0, 0);
  EnqueueEvent(3, 10, b, QZ_MoveEvent, 2, 0, 0, 0, 0, 0);
  EnqueueEvent(3, 10, a, QZ_OrbitYEvent, 0, 0, 0, 0, 1, 0);
  realize_due();
  std::vector<Motion *> moving = motion_records();  // a's rotation, b's move, a's move
  std::vector<Event *> queued = queue_records();    // b's move at 3, a's orbit at 3, a's move at 4
  QZ_Destroy_Object_From_TME_Lists(a);

  // A freed record is pushed on the head of the free list, so the list reads backwards. The walk
  // frees moving[0], moving[2], queued[1], queued[2]; from the head that is queued[2], queued[1],
  // moving[2], moving[0].
  std::vector<Event *> expected_free = {queued[2], queued[1], moving[2], moving[0]};
  std::vector<Event *> free_list;
  for (Event *e = EventFreeList; e; e = e->next) free_list.push_back(e);
  EXPECT_EQ(free_list, expected_free);
  EXPECT_EQ(motion_records(), std::vector<Motion *>{moving[1]});
  EXPECT_EQ(queue_records(), std::vector<Event *>{queued[0]});
  // The last two queued records belonged to a, so the tail has to move back to the one that is
  // left, or later appends would follow a freed record.
  EXPECT_EQ(EventTail, queued[0]);
  EXPECT_FALSE(on_list(a));
}

// Run under AddressSanitizer: nothing may read the released instances afterwards.
TEST_F(Realization, RemovedDefinitionLeavesNoRecordPointingIntoIt) {
  // mark is of another type and survives, but its beams and its attachment name hull as their
  // second instance. The removal therefore has to match both instances of a record, not just the
  // first.
  ObjectType *ship = define_type("ship");
  define_type("buoy");
  ObjectInstance *hull = add_object("hull", "ship");
  ObjectInstance *mark = add_object("mark", "buoy");
  EnqueueBeamEvent(0, 10, mark, hull, QZ_BeamEvent, 1, 0, 0, 0);      // moving, ends at hull
  EnqueueBeamEvent(0, 10, mark, hull, QZ_AttachEvent, 0, 0, 0, 0);    // moving, carried by hull
  EnqueueBeamEvent(6, 8, mark, hull, QZ_ConeBeamEvent, 1, 0, 0, 1);   // queued, ends at hull
  EnqueueEvent(0, 10, hull, QZ_MoveEvent, 5, 5, 5, 0, 0, 0);
  EnqueueEvent(1, 1, ship, QZ_RemoveDefinitionEvent, 0, 0, 0, 0, 0, 0);
  // Names the same type again after the removal at 1, so it can only be looked for by its pointer,
  // not read.
  EnqueueEvent(2, 2, ship, QZ_RemoveDefinitionEvent, 0, 0, 0, 0, 0, 0);
  EnqueueEvent(3, 3, make_name_carrier("hull"), QZ_ScaleEvent, 2, 0, 0, 0, 0, 0);
  EnqueueEvent(3, 3, make_name_carrier("hull"), QZ_RemoveObjectEvent, 0, 0, 0, 0, 0, 0);
  realize_due();
  run_until(1);
  EXPECT_EQ(MotionList, nullptr);
  // Runs past the cone beam's span (6 to 8) and the motions' end at 10, so a record left behind
  // would be used while the output is captured.
  std::string out = output_of([] { run_until(10.5); });
  EXPECT_EQ(out,
            "Warning: rmdef, no object type.\n"
            "Error1: Unknown object instance name 'hull'\n"
            "Warning: rmobj, no object instance hull exists.\n");
  EXPECT_EQ(ObjectList, mark);
  EXPECT_EQ(EventList, nullptr);
}

// The warning is a line of its own whichever way the definition is missing.
TEST_F(Realization, RemovingAMissingDefinitionWarnsOnALineOfItsOwn) {
  ObjectType *ship = define_type("ship");
  ObjectType stray;  // never on ObjectTypeList
  stray.dlist = 999;
  const struct {
    const char *what;
    ObjectType *type;
    bool removed_before;
  } cases[] = {{"removed twice", ship, true}, {"never defined", &stray, false}};
  // The first case removes ship at 1, again at 2, and scales at 2.5. Running to 1.5 keeps the
  // successful removal out of the capture, which then covers 1.5 to 3. The second case starts from
  // 3.
  double t = 1;
  for (const auto &c : cases) {
    if (c.removed_before) EnqueueEvent(t, t, c.type, QZ_RemoveDefinitionEvent, 0, 0, 0, 0, 0, 0);
    EnqueueEvent(t + 1, t + 1, c.type, QZ_RemoveDefinitionEvent, 0, 0, 0, 0, 0, 0);
    // Prints the line after the warning; without a newline at the warning's end the two would run
    // together.
    EnqueueEvent(t + 1.5, t + 1.5, make_name_carrier("nobody"), QZ_ScaleEvent, 2, 0, 0, 0, 0, 0);
    run_until(t + 0.5);
    std::string out = output_of([t] { run_until(t + 2); });
    EXPECT_EQ(out, "Warning: rmdef, no object type.\nError1: Unknown object instance name 'nobody'\n") << c.what;
    t += 2;
  }
}
