/*
 * Checks how the script's motion, placement, removal and scaling tags become events on the
 * timeline or act at once. Most tests set up a small scene, read one tag per table row and then
 * look at the event queue, the placed instance, the stream's reading clock or the printed
 * messages. The queue and Tnow are global, so the tables that count events reset the timeline
 * before each row. Definitions that place other definitions are checked through their display
 * lists, by counting or measuring the triangles that come out.
 */
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "gl_feedback.h"
#include "scene/scene.h"
#include "script_test_support.h"
#include "scene_frames.h"
#include "timeline/timeline.h"

namespace {

// The name an event refers to: the instance's or carrier's, or the type's.
std::string event_name(const Event *e) {
  // A removed definition is held in objtype, not obj. A missing pointer gives an empty name, which
  // is what the camera rows expect, as their events belong to no object.
  if (e->kind == QZ_RemoveDefinitionEvent) return e->objtype ? e->objtype->name : "";
  return e->obj ? e->obj->name : "";
}

// A definition named name with one small triangle of its own, then the
// given nested placements.
std::string nesting_definition(const std::string &name, const std::vector<std::string> &inner) {
  // The one triangle of its own makes nesting countable: the triangles drawn by a definition equal
  // the number of definitions expanded in it, itself included.
  std::string s = "<def_obj>" + name + "\n<tri><vrt 0 0 0/><vrt 0.1 0 0/><vrt 0 0.1 0/></tri>\n";
  for (const std::string &kind : inner) s += "<inst_obj name=x kind=" + kind + " x=0.1 y=0 z=0/>\n";
  return s + "</def_obj>\n";
}

// Definitions d1 .. dn, each placing the one before it copies times.
std::string nesting_chain(int n, int copies) {
  // The definitions come out lowest first because each must exist before the next one places it.
  // With two copies the triangles grow as 1, then 1 + 2 * 1 = 3, then 1 + 2 * 3 = 7, so dn draws
  // 2^n - 1.
  std::string s = nesting_definition("d1", {});
  for (int k = 2; k <= n; k++)
    s += nesting_definition("d" + std::to_string(k), std::vector<std::string>(size_t(copies), "d" + std::to_string(k - 1)));
  return s;
}

}  // namespace

// Every named and positional form, read at Tnow 10 with action_speed 1.
TEST(TimelineTags, FormsScheduleTheirEvents) {
  small_scene();
  // Orbit angles are expected in radians worked out with 3.14159. The full pi differs from it by
  // about 11 float steps, more than the 4 that EXPECT_FLOAT_EQ allows, so these constants must not
  // be made more exact.
  const float pi = 3.14159f, half_pi = 1.570795f;
  const struct {
    const char *tag;
    int kind;
    // A relative form starts at Tnow + 0.25 and ends at Tnow + duration + 0.5, so a duration of 5
    // read at time 10 gives 10.25 and 15.5. Relative removals and scalings ignore the T1 they are
    // given and use 10.25 for both. An absolute tag with only a duration takes it as the start and
    // leaves the end at 0.
    double start, end;
    const char *obj, *obj2;
    // Only the values listed are compared, so an empty list checks none. Rotations keep their
    // angles in p4 to p6 with p1 to p3 at zero; orbits keep the centre in p1 to p3 and the angle
    // in p5, whichever the axis.
    std::vector<float> p;  // p1 onward
  } cases[] = {
      {"<mo obj=a T1=10 T2=20 x=1 y=2 z=3/>", QZ_MoveEvent, 10, 20, "a", "", {1, 2, 3}},
      {"<mo obj=a t1=10 t2=20 x=1/>", QZ_MoveEvent, 10, 20, "a", "", {1, 0, 0}},  // any case; left out: 0
      {"<wayp a 20 30 50 0 0/>", QZ_MoveEvent, 20, 30, "a", "", {50, 0, 0}},
      {"<mo obj=a duration=5 x=1 y=2 z=3/>", QZ_MoveEvent, 5, 0, "a", "", {1, 2, 3}},  // absolute: T1
      {"<mo_rel obj=a duration=5 x=1 y=2 z=3/>", QZ_MoveEvent, 10.25, 15.5, "a", "", {1, 2, 3}},
      {"<mo object=a Duration=5 T2=9 z=1/>", QZ_MoveEvent, 5, 9, "a", "", {0, 0, 1}},  // obj by prefix
      {"<mo_rel a 5 7 1 2 3/>", QZ_MoveEvent, 10.25, 15.5, "a", "", {1, 2, 3}},  // 7 is dropped
      {"<mo T1=1 T2=2 a 3 4 5 6 7/>", QZ_MoveEvent, 3, 4, "a", "", {5, 6, 7}},   // bare words after names
      {"<ro obj=a T1=20 T2=25 x=0 y=180 z=0/>", QZ_RotateEvent, 20, 25, "a", "", {0, 0, 0, 0, 180, 0}},
      {"<ro obj=a T1=1 T2=2 xang=5 yy=6 zed=7/>", QZ_RotateEvent, 1, 2, "a", "", {0, 0, 0, 5, 6, 7}},
      {"<ro a 1 2 10 20 30/>", QZ_RotateEvent, 1, 2, "a", "", {0, 0, 0, 10, 20, 30}},
      {"<ro_rel obj=a duration=2 y=90/>", QZ_RotateEvent, 10.25, 12.5, "a", "", {0, 0, 0, 0, 90, 0}},
      {"<orbity obj=a T1=0 T2=60 x=1 y=2 z=3 ang=90/>", QZ_OrbitYEvent, 0, 60, "a", "", {1, 2, 3, 0, half_pi, 0}},
      {"<orbitx_rel a 4 9 0 0 0 180/>", QZ_OrbitXEvent, 10.25, 14.5, "a", "", {0, 0, 0, 0, pi, 0}},
      {"<orbitz a 1 2 5 6 7 -90/>", QZ_OrbitZEvent, 1, 2, "a", "", {5, 6, 7, 0, -half_pi, 0}},
      {"<attach_obj a c 10 50/>", QZ_AttachEvent, 10, 50, "a", "c", {}},
      {"<attach_obj_rel a c 2/>", QZ_AttachEvent, 10.25, 12.5, "a", "c", {}},
      {"<camera_move 0 10 0 50 300/>", QZ_CamMoveEvent, 0, 10, "", "", {0, 50, 300}},
      {"<camera_point_rel 4 1 2 3/>", QZ_CamPointEvent, 10.25, 14.5, "", "", {1, 2, 3}},
      {"<rmobj name=a T1=90/>", QZ_RemoveObjectEvent, 90, 90, "a", "", {}},
      {"<rmobj_rel NAME=later T1=90/>", QZ_RemoveObjectEvent, 10.25, 10.25, "later", "", {}},
      {"<rmdef kind=b T1=100/>", QZ_RemoveDefinitionEvent, 100, 100, "b", "", {}},
      {"<rmdef_rel name=b T1=100/>", QZ_RemoveDefinitionEvent, 10.25, 10.25, "b", "", {}},
      {"<scaleobj name=a T1=12 s=2/>", QZ_ScaleEvent, 12, 12, "a", "", {2}},
      {"<scaleobj_rel_y name=a T1=0 s=0.5/>", QZ_ScaleYEvent, 10.25, 10.25, "a", "", {0.5f}},
      {"<scaleobj_z name=a T1=1 s=3/>", QZ_ScaleZEvent, 1, 1, "a", "", {3}},
      {"<scaleobj name=ship_x T1=3 s=2/>", QZ_ScaleXEvent, 3, 3, "ship_x", "", {2}},  // "_x" in the name
      {"<scaleobj_x_y name=a T1=3 s=2/>", QZ_ScaleZEvent, 3, 3, "a", "", {2}},        // 1 + 2 picks z
      {"<inst_obj name=n1 kind=b T=4 x=1 y=2 z=3 xang=0 yang=90 zang=0/>", QZ_InstantiateEvent, 4, 4, "n1", "", {}},
      {"<inst_obj name=n2 kind=b t=4/>", QZ_InstantiateEvent, 4, 4, "n2", "", {}},
      {"<inst_obj_at>n3 b 12.5 100 0 -40 0 90 0</inst_obj>", QZ_InstantiateEvent, 12.5, 12.5, "n3", "", {}},
      {"<inst_obj name=boat_at_sea kind=b x=0 y=0 z=0 />", QZ_InstantiateEvent, 0, 0, "boat_at_sea", "", {}},
      {"<inst_obj_at n4 b 6 1 2 3 0 0 0/>", QZ_InstantiateEvent, 6, 6, "n4", "", {}},
  };
  // Lies after many of the absolute times in the table, which shows that an event is queued with
  // its written start even when that is already past.
  Tnow = 10;
  for (const auto &c : cases) {
    timeline_reset();
    std::string out = messages(read_script(c.tag));
    EXPECT_EQ(out, "") << c.tag;
    std::vector<Event *> q = queue_records();
    // Must stop the test on failure, because q[0] is read next.
    ASSERT_EQ(q.size(), 1u) << c.tag;
    const Event *e = q[0];
    EXPECT_EQ(e->kind, c.kind) << c.tag;
    EXPECT_FLOAT_EQ(e->start, c.start) << c.tag;
    EXPECT_FLOAT_EQ(e->end, c.end) << c.tag;
    EXPECT_EQ(event_name(e), c.obj) << c.tag;
    // The std::string on the right makes this a comparison of characters even if the left side is
    // a plain C string.
    EXPECT_EQ(e->obj2 ? e->obj2->name : "", std::string(c.obj2)) << c.tag;
    const float got[] = {e->p1, e->p2, e->p3, e->p4, e->p5, e->p6};
    for (size_t k = 0; k < c.p.size(); k++) EXPECT_FLOAT_EQ(got[k], c.p[k]) << c.tag << " p" << k + 1;
  }
}

TEST(TimelineTags, PlacedInstances) {
  small_scene();
  const struct {
    const char *tag, *name;
    float pos[3], ang[3];
    // 2 stands for an instance placed with face camera, 0 for one without.
    int face;
  } cases[] = {
      {"<inst_obj name=i1 kind=b x=1 y=2 z=3 xang=10 yang=20 zang=30/>", "i1", {1, 2, 3}, {10, 20, 30}, 0},
      {"<inst_obj name=i2 kind=b x=1 face=camera />", "i2", {1, 0, 0}, {0, 0, 0}, 2},
      {"<inst_obj name=i3 kind=b face=camera/>", "i3", {0, 0, 0}, {0, 0, 0}, 0},  // "camera/" is not camera
      {"<inst_obj i4 b 1 2 3 10 20 30/>", "i4", {1, 2, 3}, {10, 20, 30}, 0},
      {"<inst_obj i5 b 1 2 3 0 0 0 face camera />", "i5", {1, 2, 3}, {0, 0, 0}, 2},
      {"<inst_obj>i6 b 4 5 6 7 8 9\nface camera</inst_obj>", "i6", {4, 5, 6}, {7, 8, 9}, 2},
      {"<inst_obj>i7 b 4 5 6</inst_obj>", "i7", {4, 5, 6}, {0, 0, 0}, 0},
  };
  Tnow = 10;
  for (const auto &c : cases) {
    timeline_reset();
    std::string out = messages(read_script(c.tag));
    ObjectInstance *obj = instance(c.name);
    ASSERT_NE(obj, nullptr) << c.tag;
    EXPECT_TRUE(on_list(obj)) << c.tag;
    // With no T given, the instance is made while the tag is read and nothing waits in the queue.
    EXPECT_EQ(EventList, nullptr) << c.tag;
    const float got[] = {obj->x, obj->y, obj->z, obj->xrot, obj->yrot, obj->zrot};
    for (int k = 0; k < 3; k++) EXPECT_EQ(got[k], c.pos[k]) << c.tag;
    for (int k = 0; k < 3; k++) EXPECT_EQ(got[3 + k], c.ang[k]) << c.tag;
    EXPECT_EQ(obj->face, c.face) << c.tag;
    // The face setting must be back at 0 after each tag, or the next instance would inherit it.
    EXPECT_EQ(qz3d_face, 0) << c.tag;
  }
  // The placing time is not dilated, and inst_obj leaves the reading clock alone.
  action_speed = 0.5f;
  timeline_reset();
  // The stream is built by hand here because its readtime is checked after the pass.
  InputStream *s = script_stream("<inst_obj name=d kind=b T=4 x=0/>");
  read_pass(s);
  // At half speed a dilated time would no longer be 4.
  EXPECT_EQ(EventList->start, 4);
  EXPECT_EQ(s->readtime, 0);
}

TEST(TimelineTags, ReadingClock) {
  small_scene();
  const struct {
    const char *tag;
    // From 0 the clock moves halfway to the time the tag gives: T1=10 leaves it at 5, and a
    // relative start of 0.25 leaves it at 0.125. Placing, removing and scaling tags leave it at 0.
    float readtime;
  } cases[] = {
      {"<mo obj=a T1=10 T2=20/>", 5},
      {"<mo_rel obj=a duration=5 x=1/>", 2.5f},  // the duration as written
      {"<ro obj=a T1=10 T2=20/>", 5},
      {"<orbity obj=a T1=10 T2=20 ang=1/>", 5},
      {"<attach_obj a c 10 50/>", 5},
      {"<attach_obj_rel a c 10/>", 0.125f},        // the start, Tnow + 0.25
      {"<camera_move 10 20 0 0 0/>", 5},
      {"<camera_move_rel 2 0 0 100/>", 0.125f},
      {"<attach_obj a zz 10 50/>", 5},             // even when nothing is scheduled
      {"<inst_obj name=r1 kind=b T=40/>", 0},
      {"<rmobj name=a T1=40/>", 0},
      {"<rmdef name=b T1=40/>", 0},
      {"<scaleobj name=a T1=40 s=2/>", 0},
  };
  for (const auto &c : cases) {
    // A new stream for each row, so that the clock starts again from 0.
    InputStream *s = script_stream(c.tag);
    read_pass(s);
    EXPECT_FLOAT_EQ(s->readtime, c.readtime) << c.tag;
  }
  // The first two moves carry the clock well past 3. The third starts earlier, and the clock drops
  // to that start itself, not to a point halfway.
  InputStream *s = script_stream("<mo obj=a T1=10 T2=11/><mo obj=a T1=20 T2=21/><mo obj=a T1=3 T2=4/>");
  read_pass(s);
  EXPECT_FLOAT_EQ(s->readtime, 3);
}

// Moves read out of start order are queued by start when the pass ends, in
// reading order among equal starts, with the links whole both ways.
TEST(TimelineTags, PassQueuesMovesReadOutOfOrderByStart) {
  small_scene();
  std::string script;
  std::vector<std::pair<int, int>> expected;  // (start, x) in queue order
  for (int k = 0; k < 300; k++) {
    // 37 and 50 share no factor, so each run of 50 values of k gives every start from 0 to 49
    // once: 0, 37, 24, 11 and so on.
    int start = (k * 37) % 50;  // every start six times, in scattered order
    // The moves alternate between two instances, so the order must hold across the whole queue and
    // not just for one object. The x value carries k, which tells equal starts apart.
    script += "<mo obj=" + std::string(k % 2 ? "a" : "c") + " T1=" + std::to_string(start) +
              " T2=60 x=" + std::to_string(k) + "/>\n";
    expected.emplace_back(start, k);
  }
  // The stable sort keeps reading order among equal starts, so the expected queue opens with k =
  // 0, 50, 100, 150, 200, 250, all at start 0.
  std::stable_sort(expected.begin(), expected.end(), [](auto &x, auto &y) { return x.first < y.first; });
  rwfbd = 1;  // the whole script in this pass
  read_pass(script_stream(script));
  std::vector<std::pair<int, int>> queued;
  Event *prev = nullptr;
  // Following next while comparing prev checks both directions in one walk; when it ends, prev is
  // the last event, which EventTail must point to.
  for (Event *e = EventList; e; prev = e, e = e->next) {
    EXPECT_EQ(e->prev, prev);
    queued.emplace_back(int(e->start), int(e->p1));
  }
  EXPECT_EQ(EventTail, prev);
  EXPECT_EQ(queued, expected);
}

TEST(TimelineTags, MessagesAndWhatIsStillScheduled) {
  small_scene();
  // Schedules an instance called later, for the attach row that expects the name still to be
  // refused.
  QZ3D_Instantiate_Object_At("later", "b", 5, 0, 0, 0, 0, 0, 0);
  const struct {
    const char *tag, *output;
    // A number that cannot be read is reported, but the event is still queued; an unknown instance
    // or definition queues nothing. A wrong keyword before the name is only reported as well. For
    // inst_obj the count depends on T: a bad x queues nothing because the instance is placed at
    // once, while a bad T still makes it a timed event. The scaleobj_x_z row is dropped without a
    // message: the suffixes add up, and 1 + 3 matches no axis.
    size_t scheduled;
  } cases[] = {
      {"<mo obj=a T1=x1 T2=2/>", "Error: Reading motion field T1 'x1'\n", 1},
      {"<mo obj=a duration=q/>", "Error: Reading motion field 'duration' 'q/'\n", 1},
      {"<mo obj=a T2=q y=w/>", "Error: Reading motion field T2 'q'\nError: Reading motion field y 'w/'\n", 1},
      {"<mo a bad 2 1 2 3/>", "Error: Reading Reading motion field T1 'bad'\n", 1},
      {"<mo obj=zz T1=0 T2=1/>", "Error14: Unknown object instance name 'zz'\n", 0},
      {"<ro obj=a T1=1 T2=2 x=q/>", "Error: Reading rotation field x 'q/'\n", 1},
      {"<ro a q 2 0 0 0/>", "Error: Reading Reading rotation field T1 'q'\n", 1},
      {"<orbity obj=a T1=0 T2=1 ang=zz/>", "Error: Reading orbit field ang 'zz/'\n", 1},
      {"<orbity a w 1 0 0 0 90/>", "Error: Reading Reading orbit field T1 'w'\n", 1},
      {"<orbitq obj=a T1=0 T2=60 ang=360/>", "Bad orbit axis q\n", 0},
      {"<attach_obj a later 0 10/>", "Error7: Unknown object instance name 'later'\n", 0},  // not drawn yet
      {"<attach_obj zz a 0 10/>", "Error6: Unknown object instance name 'zz'\n", 0},
      {"<attach_obj yy zz q 10/>",
       "Error6: Unknown object instance name 'yy'\nError7: Unknown object instance name 'zz'\n"
       "Error: Reading motion field1 'q'\n",
       0},
      {"<attach_obj a c q 10/>", "Error: Reading motion field1 'q'\n", 1},
      {"<camera_move 0 w 0 q 300/>", "Error: Reading motion field2 'w'\nError: Reading motion field4 'q'\n", 1},
      {"<camera_point_rel 1 2 3 z/>", "Error: Reading motion field5 'z'\n", 1},
      {"<rmobj nam=a T1=1/>", "Error: Reading rmobj name.  Encountered 'nam', not 'name='.\n", 1},
      {"<rmobj Names=a T1=1/>", "Error: Reading rmobj name.  Encountered 'Names', not 'name='.\n", 1},
      {"<rmobj kind=a T1=1/>", "Error: Reading rmobj name.  Encountered 'kind', not 'name='.\n", 1},
      {"<rmdef name=b T1=q/>", "Error: Reading rmdef T1 'q/'\n", 1},
      {"<rmdef type=b T1=1/>", "Error: Reading rmdef name.  Encountered 'type', not 'name='.\n", 1},
      {"<rmdef name=zz T1=1/>", "Error2: RmDef:  Unknown object definition  'zz'\n", 0},
      {"<scaleobj name=a T1=q s=2/>", "Error: Reading scaleobj T1 'q'\n", 1},
      {"<scaleobj name=a T1=1 s=big/>", "Error: Reading scaleobj factor 'big/'\n", 1},
      {"<scaleobj_x_z name=a T1=1 s=2/>", "", 0},
      {"<inst_obj name=e1 kind=b x=q/>", "Error: Reading inst_obj field x 'q/'\n", 0},
      {"<inst_obj name=e2 kind=b zang=q/>", "Error: Reading inst_obj field z 'q/'\n", 0},
      {"<inst_obj name=e3 kind=b T=q/>", "Error: Reading inst_obj field T 'q/'\n", 1},
      {"<inst_obj>e4 b 1 2 zz 0 0 q</inst_obj>",
       "Error instantiating e4 reading z.\nError instantiating e4 reading z-angle.\n", 0},
      {"<inst_obj_at>e5 b soon 1 2 3 0 0 0</inst_obj>", "Error instantiating e5 reading T='soon'.\n", 1},
  };
  for (const auto &c : cases) {
    // Clears what earlier rows queued, including the event for later, so that the count belongs to
    // this tag alone.
    timeline_reset();
    EXPECT_EQ(messages(read_script(c.tag)), c.output) << c.tag;
    EXPECT_EQ(queue_records().size(), c.scheduled) << c.tag;
  }
}

TEST(TimelineTags, VerboseReports) {
  small_scene();
  // High enough for the one-line reports, yet without the raw tag line that the next test sees at
  // 2001.
  QZverbose = 11;
  const struct {
    // The reports give angles in degrees as written, so the orbit shows 45 although its event
    // holds radians.
    const char *tag, *output;
  } cases[] = {
      {"<mo obj=a T1=1 T2=2 x=3 y=4 z=5/>", "MO: a  1 2   3 4 5\n"},
      {"<ro obj=a T1=1 T2=2 y=90/>", "RO: a  1 2   0 90 0\n"},
      {"<orbity obj=a T1=1 T2=2 x=3 ang=45/>", "ORB: a  1 2   3 0 0 y 45\n"},
      {"<inst_obj name=v1 kind=b x=1 y=2 z=3 yang=4/>", "Inst: v1 b 1 2 3 0 4 0\n"},
      {"<inst_obj name=v2 kind=b T=7 x=1/>", "Inst_at: v2 b T=7 1 0 0 0 0 0\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(messages(read_script(c.tag)), c.output) << c.tag;
}

// The tag-name line of the most verbose level is a whole line, so the next
// message starts on a line of its own.
TEST(TimelineTags, MostVerboseRmdefLineEndsItsLine) {
  small_scene();
  // Three lines are expected: the raw tag, the bare tag name, then the error.
  QZverbose = 2001;
  EXPECT_EQ(messages(read_script("<rmdef name=zz T1=1/>")),
            "Tag='rmdef name=zz T1=1/'\n rmdef\nError2: RmDef:  Unknown object definition  'zz'\n");
}

TEST(TimelineTags, InstanceInsideADefinitionIsCompiledIntoIt) {
  open_test_window();
  // The part must be defined before the whole that places it. The whole also has a triangle of its
  // own, which is drawn first and so takes index 0 below, leaving index 1 to the placed copy.
  read_script(
      "<def_obj>part\n<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n</def_obj>\n"
      "<def_obj>whole\n<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n"
      "<inst_obj name=ghost kind=part x=5 y=0 z=0 xang=0 yang=0 zang=90 face=camera />\n"
      "</def_obj>\n");
  EXPECT_EQ(instance("ghost"), nullptr);  // no instance is made
  EXPECT_EQ(EventList, nullptr);
  // The tag asked for face camera, so this shows that the setting does not leak out of the
  // definition.
  EXPECT_EQ(qz3d_face, 0);
  auto *whole = static_cast<ObjectType *>(hash_access("whole", Types_hashtable));
  std::vector<Polygon> p = feedback_polygons(whole->dlist);
  ASSERT_EQ(p.size(), 2u);
  // The copy: translated by 5 along x, turned 90 degrees about z.
  expect_vertex(p[1][0], {5, 0, 0});
  // The corner (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0). Moving before turning
  // would put it at (0, 6, 0) instead.
  expect_vertex(p[1][1], {5, 1, 0});
  // The corner (0, 1, 0) turns to (-1, 0, 0) and then moves to (4, 0, 0).
  expect_vertex(p[1][2], {4, 0, 0});
}

// A definition cannot place itself, nor nest deeper than the GL matrix stack
// holds, nor expand to more list calls than a frame can make: the placement
// is skipped with one line and the rest of the definition stays.
TEST(TimelineTags, NestedPlacementsAreBounded) {
  const struct {
    const char *what;
    // In the doubled chain d20 expands to 2^20 - 1 = 1048575 copies. The first placement in d21
    // brings the total to 1048576, exactly the limit, and is accepted; the second would make it
    // 2097151 and is skipped. That is why there is one message and not two.
    std::string script, message;
    const char *checked;  // definition whose own triangles are counted
    // 31 is one triangle per level of an unbroken chain. Where the only placement was skipped, the
    // definition keeps just its own triangle, hence 1. The doubled case looks at d3, far below the
    // limit, where all 7 copies must remain.
    size_t triangles;
  } cases[] = {
      {"itself", nesting_definition("loop", {"loop"}),
       "Error: definition 'loop' cannot contain itself; inst_obj skipped.\n", "loop", 1},
      {"31 deep", nesting_chain(31, 1), "", "d31", 31},
      {"32 deep", nesting_chain(32, 1),
       "Error: 'd31' in 'd32' would nest definitions 31 deep, more than 30; inst_obj skipped.\n", "d32", 1},
      {"doubled 20 times", nesting_chain(21, 2),
       "Error: 'd20' in 'd21' would make 2097151 nested copies, more than 1048576; inst_obj skipped.\n", "d3", 7},
  };
  for (const auto &c : cases) {
    // The rows reuse the names d1, d2 and so on, so each one starts from an empty viewer.
    reset_viewer();
    open_test_window();
    EXPECT_EQ(messages(read_script(c.script)), c.message) << c.what;
    auto *type = static_cast<ObjectType *>(hash_access(c.checked, Types_hashtable));
    ASSERT_NE(type, nullptr) << c.what;
    EXPECT_EQ(feedback_polygons(GLuint(type->dlist)).size(), c.triangles) << c.what;
    // Must follow the drawing above: running the list is what pushes the matrices, and a stack
    // overflow shows up only as a GL error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
  }
}

TEST(TimelineTags, FatalErrorsEndTheProgram) {
  const struct {
    // A regular expression, matched against what the child process writes to its error stream.
    const char *script, *message;
  } cases[] = {
      {"<inst_obj>a b 1 2 3 0 0 0</inst>", "Error4: Reading line 0\\.  Missing/bad closing tag \\(/inst\\)\\.\n"},
      {"<def_obj>d\n<inst_obj name=x kind=zz/>", "Error3d: Unknown type 'zz/'\n"},
      {"<inst_obj name=x kind=b/>", "Error3b: Unknown type 'b/'\n"},  // the slash stays with the value
  };
  for (const auto &c : cases) {
    // The window and the type b are made inside the block, so they exist only in the child
    // process. The exit happens within ReadObjectGeometries, which is handed the stream directly;
    // dup2 has by then joined standard output to the stream being matched.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          open_test_window();
          define_type("b");
          ReadObjectGeometries(script_stream(c.script));
        },
        testing::ExitedWithCode(1), c.message)
        << c.script;
  }
}
