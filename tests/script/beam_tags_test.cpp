// Beam and line tags: every form, their messages and the reading clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "scene/scene.h"
#include "scene_frames.h"
#include "script_test_support.h"
#include "timeline/timeline.h"

namespace {

// The one record a tag should leave in the queue. Only the parameters listed in p are compared, so
// a row may stop early, but it can list ten at most. An instance name left empty means that slot
// of the record should hold no instance.
struct Expected {
  int kind;
  double start, end;
  std::vector<float> p;  // p1 onward
  const char *obj = "", *obj2 = "";
};

// Needs the queue to hold the tag's record and nothing else, so the timeline has to be reset
// before each tag is read. The ASSERT leaves only this helper: after a wrong count the calling
// loop still goes on to its next tag.
void expect_record(const std::string &tag, const Expected &want) {
  std::vector<Event *> q = queue_records();
  ASSERT_EQ(q.size(), 1u) << tag;
  const Event *e = q[0];
  EXPECT_EQ(e->kind, want.kind) << tag;
  EXPECT_FLOAT_EQ(e->start, want.start) << tag;
  EXPECT_FLOAT_EQ(e->end, want.end) << tag;
  // Laid out so that got[k] is p(k + 1), the number the failure message prints.
  const float got[] = {e->p1, e->p2, e->p3, e->p4, e->p5, e->p6, e->p7, e->p8, e->p9, e->p10};
  for (size_t k = 0; k < want.p.size(); k++) EXPECT_FLOAT_EQ(got[k], want.p[k]) << tag << " p" << k + 1;
  EXPECT_EQ(std::string(e->obj ? e->obj->name : ""), want.obj) << tag;
  EXPECT_EQ(std::string(e->obj2 ? e->obj2->name : ""), want.obj2) << tag;
}

// Reads one script at start-up on a fresh timeline; returns its messages.
std::string read_alone(const std::string &script) {
  // Drops the records of the case before, which would otherwise be counted with this one's.
  // Instances placed by small_scene are still found afterwards, so a test sets its scene up once
  // and then loops over tags.
  timeline_reset();
  return messages(read_script(script));
}

}  // namespace

TEST(BeamTags, PointFormsScheduleTheirRecords) {
  open_test_window();
  // A record holds the colour in p1 to p3, the two end points in p4 to p9 and the width in p10,
  // while the bare form of the tag gives points, then times, then colour. A beamxyz tag has no
  // word for the width and its record carries 3; the 2 of the line comes from its thick or
  // thickness word.
  const Expected beam{QZ_BeamXyzEvent, 5, 8, {1, 0.5f, 0.25f, 1, 2, 3, 4, 5, 6, 3}};
  const Expected line{QZ_DrawLineEvent, 5, 8, {1, 0.5f, 0.25f, 1, 2, 3, 4, 5, 6, 2}};
  const struct {
    const char *tag;
    const Expected &want;
  } cases[] = {
      {"<beamxyz x1=1 y1=2 z1=3 x2=4 y2=5 z2=6 t1=5 t2=8 r=1 g=0.5 b=0.25/>", beam},
      {"<beamxyz X1=1 Y1=2 Z1=3 X2=4 Y2=5 Z2=6 T1=5 T2=8 Red=1 Green=0.5 Blue=0.25 />", beam},
      {"<beamxyz 1 2 3 4 5 6 5 8 1 0.5 0.25/>", beam},
      {"<beamxyz 1 2 3 4 5 6 0 0 1 0.5 0.25 t1=5 t2=8/>", beam},  // names again after the bare values
      {"<drawline x1=1 y1=2 z1=3 x2=4 y2=5 z2=6 t1=5 t2=8 r=1 g=0.5 b=0.25 thick=2/>", line},
      {"<drawline X1=1 Y1=2 Z1=3 X2=4 Y2=5 Z2=6 T1=5 T2=8 R=1 G=0.5 B=0.25 thickness=2 />", line},
      {"<drawline 1 2 3 4 5 6 5 8 1 0.5 0.25 2/>", line},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(read_alone(c.tag), "") << c.tag;
    expect_record(c.tag, c.want);
  }
}

TEST(BeamTags, InstanceFormsScheduleTheirRecords) {
  small_scene();
  const struct {
    const char *tag;
    // Here p4 is the width: 0 for a beam, the bw value for a cone beam. The names decide which
    // instance is which, not their order in the tag: obj2=a obj1=c must give c first and a second.
    Expected want;
  } cases[] = {
      {"<beam obj1=a obj2=c t1=10 t2=12 r=0 g=1 b=0.5/>", {QZ_BeamEvent, 10, 12, {0, 1, 0.5f, 0}, "a", "c"}},
      {"<beam a c 10 12 0 1 0.5/>", {QZ_BeamEvent, 10, 12, {0, 1, 0.5f, 0}, "a", "c"}},
      {"<beam obj2=a obj1=c t2=12 t1=10 blue=1/>", {QZ_BeamEvent, 10, 12, {0, 0, 1, 0}, "c", "a"}},
      {"<conebeam obj1=c obj2=a t1=0 t2=30 r=1 g=1 b=1 bw=5/>", {QZ_ConeBeamEvent, 0, 30, {1, 1, 1, 5}, "c", "a"}},
      {"<conebeam c a 0 30 1 1 1 5/>", {QZ_ConeBeamEvent, 0, 30, {1, 1, 1, 5}, "c", "a"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(read_alone(c.tag), "") << c.tag;
    expect_record(c.tag, c.want);
  }
}

// A value the tag leaves out is 0, fresh for each tag; a line is 1 pixel wide.
TEST(BeamTags, LeftOutValuesAreZeroAndALineIsOnePixelWide) {
  open_test_window();
  // Sets values that the next tag leaves out. Were they carried over, the second record would show
  // 5 in p4, 7 in p8, 1 in p1, 4 in p10 and a start of 1.
  read_alone("<drawline x1=5 y2=7 t1=1 t2=9 r=1 thick=4/>");
  timeline_reset();
  std::string tag = "<drawline x2=3 t2=2/>";
  EXPECT_EQ(messages(read_script(tag)), "");
  // Of the parameters only x2=3, in p7, comes from the tag; the closing 1 is the default width.
  expect_record(tag, {QZ_DrawLineEvent, 0, 2, {0, 0, 0, 0, 0, 0, 3, 0, 0, 1}});
}

TEST(BeamTags, RelativeLineStartsAQuarterSecondFromNow) {
  open_test_window();
  // The start is this time plus 0.25. The end is this time plus the tag's T1 plus 0.5, so T1=3
  // gives 20 + 3 + 0.5 = 23.5 and T1=5 gives 25.5.
  Tnow = 20;
  const struct {
    const char *tag;
    Expected want;
  } cases[] = {
      {"<drawline_rel x1=0 y1=0 z1=0 x2=1 y2=1 z2=1 t1=3 r=1 g=1 b=1 thick=1/>",
       {QZ_DrawLineEvent, 20.25, 23.5, {1, 1, 1, 0, 0, 0, 1, 1, 1, 1}}},
      // No word for T2 in the bare form.
      {"<drawline_rel 0 0 0 10 0 0 5 1 0 1 2/>", {QZ_DrawLineEvent, 20.25, 25.5, {1, 0, 1, 0, 0, 0, 10, 0, 0, 2}}},
  };
  for (const auto &c : cases) {
    timeline_reset();
    // The stream is kept, unlike in read_alone, because its reading clock is looked at after the
    // pass.
    InputStream *s = script_stream(c.tag);
    EXPECT_EQ(messages(read_pass(s).output), "") << c.tag;
    expect_record(c.tag, c.want);
    // The clock of a new stream goes halfway from 0 to the record's start, 20.25 / 2 = 10.125.
    EXPECT_FLOAT_EQ(s->readtime, 20.25f / 2) << c.tag;
  }
}

TEST(BeamTags, TimesAreDilatedButTheReadingClockFollowsTheScript) {
  small_scene();
  // Halves the times of the records: T1=2 and T2=4 become 1 and 2. The reading clock goes by the
  // undilated T1, so it reaches (0 + 2) / 2 = 1; from the dilated start it would be 0.5.
  action_speed = 0.5f;
  const struct {
    const char *tag;
    int kind;
  } cases[] = {
      {"<beamxyz x1=0 t1=2 t2=4/>", QZ_BeamXyzEvent},
      {"<drawline t1=2 t2=4/>", QZ_DrawLineEvent},
      {"<beam obj1=a obj2=c t1=2 t2=4/>", QZ_BeamEvent},
      {"<conebeam obj1=a obj2=c t1=2 t2=4 bw=1/>", QZ_ConeBeamEvent},
  };
  for (const auto &c : cases) {
    timeline_reset();
    InputStream *s = script_stream(c.tag);
    read_pass(s);
    // Has to stop the test, since the lines below read through the pointer.
    ASSERT_NE(EventList, nullptr) << c.tag;
    EXPECT_EQ(EventList->kind, c.kind) << c.tag;
    EXPECT_EQ(EventList->start, 1) << c.tag;
    EXPECT_EQ(EventList->end, 2) << c.tag;
    EXPECT_EQ(s->readtime, 1) << c.tag << ": halfway from 0 to 2";
  }
}

TEST(BeamTags, EveryTagMovesTheReadingClockEvenWhenNothingIsScheduled) {
  small_scene();
  // A later T1 moves the clock halfway to it, (0 + 10) / 2 = 5 and then (5 + 20) / 2 = 12.5. An
  // earlier T1 is taken as it is, so 3 sets the clock back to 3, and the last tag gives (3 + 7) /
  // 2 = 5.
  InputStream *s = script_stream(
      "<beamxyz t1=10 t2=11/>\n"                  // 5
      "<beam obj1=a obj2=nobody t1=20 t2=21/>\n"  // 12.5
      "<conebeam a c 3 4 1 1 1 1/>\n"             // 3
      "<drawline t1=7 t2=8/>\n");                 // 5
  read_pass(s);
  EXPECT_EQ(s->readtime, 5);
  // Four tags but three records, as the beam to nobody is dropped.
  EXPECT_EQ(queue_records().size(), 3u);
}

TEST(BeamTags, UnknownInstancesScheduleNothing) {
  small_scene();
  QZ3D_Instantiate_Object_At("later", "b", 5, 0, 0, 0, 0, 0, 0);
  const struct {
    const char *tag, *message;
  } cases[] = {
      {"<beam obj1=zz obj2=c t1=1 t2=2/>", "Error10: Unknown object instance name 'zz'\n"},
      {"<beam obj1=a obj2=zz t1=1 t2=2/>", "Error11: Unknown object instance name 'zz'\n"},
      {"<beam obj1=yy obj2=zz t1=1 t2=2/>",
       "Error10: Unknown object instance name 'yy'\nError11: Unknown object instance name 'zz'\n"},
      {"<beam zz c 1 2 1 1 1/>", "Error10a: Unknown object instance name 'zz'\n"},
      {"<beam a zz 1 2 1 1 1/>", "Error11: Unknown object instance name 'zz'\n"},
      {"<conebeam zz c 1 2 1 1 1 1/>", "Error10: Unknown object instance name 'zz'\n"},
      {"<conebeam obj1=a obj2=zz t1=1 t2=2/>", "Error11: Unknown object instance name 'zz'\n"},
      // Placed for a later time: known by name, not yet in the scene.
      {"<beam obj1=later obj2=c t1=6 t2=7/>", "Error10: Unknown object instance name 'later'\n"},
      // Names are taken as written: T1 starts the bare form as the first instance.
      {"<beam T1=5 T2=6 obj1=a obj2=c/>", "Error10a: Unknown object instance name 'T1'\n"},
      // Each message comes in the order of the words it is about.
      {"<beam obj1=yy t1=x obj2=zz t2=2/>",
       "Error10: Unknown object instance name 'yy'\nError: Reading beam field T1 'x'\n"
       "Error11: Unknown object instance name 'zz'\n"},
      {"<beam yy zz x 2 1 1 1/>",
       "Error10a: Unknown object instance name 'yy'\nError11: Unknown object instance name 'zz'\n"
       "Error: Reading beam field T1 'x'\n"},
      {"<beam obj1=a obj1=xx obj1=yy obj2=zz t1=1 t2=2/>",
       "Error10: Unknown object instance name 'xx'\nError10: Unknown object instance name 'yy'\n"
       "Error11: Unknown object instance name 'zz'\n"},
  };
  for (const auto &c : cases) {
    std::string out = read_alone(c.tag);
    // Compares only the start of the output, as long as the expected text, so a row need not list
    // messages that follow. Output shorter than that fails the comparison.
    EXPECT_EQ(out.substr(0, std::string(c.message).size()), c.message) << c.tag;
    // The placement of 'later' may stand in the queue; a record of any other kind means that a
    // beam was scheduled in spite of the unknown name.
    for (Event *e : queue_records()) EXPECT_EQ(e->kind, QZ_InstantiateEvent) << c.tag;
  }
}

TEST(BeamTags, ValuesThatDoNotConvertAreReportedAndReadingGoesOn) {
  small_scene();
  // The texts are matched to the letter and do not simply echo the tag. A field written t2 is
  // reported as T2 and thick as thickness, beamxyz and conebeam both speak of a beam field, and
  // the bare forms have wordings of their own, such as the two spaces before 'field T2' and 'beam
  // width' where the named form says 'field bw'.
  const struct {
    const char *tag, *message;
  } cases[] = {
      {"<beamxyz x1=q />", "Error: Reading beam field x1 'q'\n"},
      {"<beamxyz y1=q />", "Error: Reading beam field y1 'q'\n"},
      {"<beamxyz z1=q />", "Error: Reading beam field z1 'q'\n"},
      {"<beamxyz x2=q />", "Error: Reading beam field x2 'q'\n"},
      {"<beamxyz y2=q />", "Error: Reading beam field y2 'q'\n"},
      {"<beamxyz z2=q />", "Error: Reading beam field z2 'q'\n"},
      {"<beamxyz t1=q />", "Error: Reading beam field T1 'q'\n"},
      {"<beamxyz T2=q />", "Error: Reading beam field T2 'q'\n"},
      {"<beamxyz r=q />", "Error: Reading beam field r 'q'\n"},
      {"<beamxyz g=q />", "Error: Reading beam field g 'q'\n"},
      {"<beamxyz b=q />", "Error: Reading beam field b 'q'\n"},
      {"<beamxyz q 0 0 0 0 0 0 0 0 0 0/>", "Error: Reading beam field x1 'q'\n"},
      {"<beamxyz 0 0 0 0 0 0 0 0 0 0 q/>", "Error: Reading beam field b 'q'\n"},
      {"<drawline x1=q />", "Error: Reading drawline x1 'q'\n"},
      {"<drawline z2=q />", "Error: Reading drawline z2 'q'\n"},
      {"<drawline T1=q />", "Error: Reading drawline T1 'q'\n"},
      {"<drawline t2=q />", "Error: Reading drawline T2 'q'\n"},
      {"<drawline g=q />", "Error: Reading drawline g 'q'\n"},
      {"<drawline thick=q />", "Error: Reading drawline thickness 'q'\n"},
      {"<drawline 0 0 0 0 0 0 0 0 0 0 0 q/>", "Error: Reading drawline thickness 'q'\n"},
      {"<beam obj1=a obj2=c t1=q />", "Error: Reading beam field T1 'q'\n"},
      {"<beam obj1=a obj2=c t2=q />", "Error: Reading beam field T2 'q'\n"},
      {"<beam obj1=a obj2=c r=q />", "Error: Reading beam field r 'q'\n"},
      {"<beam obj1=a obj2=c b=q />", "Error: Reading beam field b 'q'\n"},
      {"<beam a c q 1 1 1 1/>", "Error: Reading beam field T1 'q'\n"},
      {"<beam a c 1 q 1 1 1/>", "Error: Reading beam  field T2 'q'\n"},
      {"<beam a c 1 2 1 1 q/>", "Error: Reading beam field b 'q'\n"},
      {"<conebeam obj1=a obj2=c bw=q />", "Error: Reading beam field bw 'q'\n"},
      {"<conebeam a c 1 q 1 1 1 1/>", "Error: Reading beam  field T2 'q'\n"},
      {"<conebeam a c 1 2 1 1 1 q/>", "Error: Reading beam width 'q'\n"},
  };
  for (const auto &c : cases) {
    // The whole output is compared here, so a bad value must give its one message and no other.
    EXPECT_EQ(read_alone(c.tag), c.message) << c.tag;
    // A bad value does not cost the tag its record.
    EXPECT_EQ(queue_records().size(), 1u) << c.tag << ": still scheduled";
  }
}
