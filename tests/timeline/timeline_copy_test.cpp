// A copy of the timeline, restored later: the frames that follow are the
// frames that followed when it was taken.
#include <cstdio>
#include <string>

#include "scene_frames.h"

namespace {

struct Placement {
  float x, y, z, xrot, yrot, zrot, xscale, yscale, zscale;
  int scaled;
};

Placement placement_of(const ObjectInstance *i) {
  return {i->x, i->y, i->z, i->xrot, i->yrot, i->zrot, i->xscale, i->yscale, i->zscale, i->scaled};
}

void put_back(ObjectInstance *i, const Placement &p) {
  i->x = p.x, i->y = p.y, i->z = p.z;
  i->xrot = p.xrot, i->yrot = p.yrot, i->zrot = p.zrot;
  i->xscale = p.xscale, i->yscale = p.yscale, i->zscale = p.zscale;
  i->scaled = p.scaled;
}

const char *const kNames[] = {"a", "c", "d"};

// One line per frame: the clock, every instance's placement, the camera and
// the frame's beams.
std::string frame_line() {
  char buf[256];
  std::string line;
  snprintf(buf, sizeof buf, "T=%.3f", Tnow);
  line += buf;
  for (const char *name : kNames) {
    Placement p = placement_of(instance(name));
    snprintf(buf, sizeof buf, " %s(%g %g %g | %g %g %g | %g %g %g %d)", name, p.x, p.y, p.z, p.xrot, p.yrot,
             p.zrot, p.xscale, p.yscale, p.zscale, p.scaled);
    line += buf;
  }
  snprintf(buf, sizeof buf, " cam(%g %g %g)", CameraPosition.cx, CameraPosition.cy, CameraPosition.cz);
  line += buf;
  for (Beam *b = beamlist; b; b = b->next) line += " beam" + std::to_string(b->event->kind);
  free_beamlist();
  return line + "\n";
}

std::string frames_until(double t) {
  std::string trace;
  while (Tnow < t - 1e-9) {
    MoveObjects();
    trace += frame_line();
    Tnow += frame_period;
    realize_due();
  }
  return trace;
}

// Every kind of record on both lists at the copy: replacing and replaced
// motions, attachments, beams and lines naming two instances or none, camera
// motions, scalings by name (their carriers freed once due), and ties at
// equal starts that only the arrival numbers order, one of them queued after
// the restore.
void schedule_every_kind() {
  QZ3D_Instantiate_Object("d", "b", 0, 0, 5, 0, 0, 0);
  QZ3D_Move_Object("a", 0, 0, 4, 10, 0, 0);
  QZ3D_Move_Object("a", 0, 3.5f, 6, 0, 10, 0);
  QZ3D_Rotate_Object("c", 0, 1, 5, 90, 45, 0);
  QZ3D_Orbit_Object("d", 0, 0.5f, 6, 0, 0, 0, 'y', 270);
  QZ3D_AttachOject("c", "a", 0, 3, 6);
  QZ3D_Beam(0, 1, 5, "a", "c", 1, 0, 0);
  QZ3D_DrawLine(0, 2, 6, 0, 1, 0, 0, 0, 0, 1, 1, 1, 2);
  QZ3D_Camera_Move(0, 0, 5, 3, 4, 30);
  QZ3D_Scale_Object("a", 0, 2.5f, 2);
  QZ3D_Scale_Object_X("c", 0, 4.5f, 3);
  QZ3D_Move_Object("d", 0, 4, 5, 1, 1, 1);
  QZ3D_Move_Object("d", 0, 4, 5, 2, 2, 2);
}

TEST(TimelineCopy, RestoredTimelinePlaysTheSameFrames) {
  small_scene();
  frame_period = 0.1f;
  schedule_every_kind();
  realize_due();
  frames_until(2.2);
  ASSERT_NE(EventList, nullptr);
  ASSERT_NE(MotionList, nullptr);
  TimelineCopy copy = timeline_copy();
  double t = Tnow;
  Placement saved[3];
  for (int k = 0; k < 3; k++) saved[k] = placement_of(instance(kNames[k]));
  CameraRecord camera = CameraPosition;
  QZ3D_Move_Object("d", 0, 4, 5, 3, 3, 3);  // ties with the two queued before the copy
  std::string played = frames_until(7);
  EXPECT_EQ(EventList, nullptr);
  EXPECT_EQ(MotionList, nullptr);

  timeline_restore(copy, [](ObjectInstance *i) { return i; });
  Tnow = t;
  for (int k = 0; k < 3; k++) put_back(instance(kNames[k]), saved[k]);
  CameraPosition = camera;
  QZ3D_Move_Object("d", 0, 4, 5, 3, 3, 3);
  EXPECT_EQ(frames_until(7), played);
}

// The restored records name the instances the map gives, and restoring one
// copy twice gives two timelines of their own.
TEST(TimelineCopy, RestoreNamesMappedInstancesAndLeavesTheCopyWhole) {
  small_scene();
  ObjectInstance *a = instance("a"), *c = instance("c");
  QZ3D_Beam(0, 1, 2, "a", "c", 1, 0, 0);
  QZ3D_Move_Object("a", 0, 0, 2, 1, 0, 0);
  QZ3D_Scale_Object("c", 0, 3, 2);
  realize_due();
  TimelineCopy copy = timeline_copy();
  ObjectInstance stand_in_a, stand_in_c;
  auto map = [&](ObjectInstance *i) { return i == a ? &stand_in_a : i == c ? &stand_in_c : nullptr; };
  for (int round = 0; round < 2; round++) {
    timeline_restore(copy, map);
    std::vector<Event *> queued = queue_records();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->obj, &stand_in_a);
    EXPECT_EQ(queued[0]->obj2, &stand_in_c);
    EXPECT_STREQ(queued[1]->obj->name, "c") << "a carrier of its own";
    EXPECT_NE(queued[1]->obj, c);
    ASSERT_EQ(motion_records().size(), 1u);
    EXPECT_EQ(MotionList->obj, &stand_in_a);
    UnlinkEvent(queued[0]);  // gone from the stand-in's list too
    EXPECT_EQ(queue_records().size(), 1u);
  }
  timeline_reset();  // before the stand-ins go
}

}  // namespace
