/*
 * Runs short setting tags through the script reader and checks the globals they change together
 * with the exact messages they print. The camera, colour and autopan tables put those globals back
 * to known values before each case, so an expected value equal to the starting one shows that the
 * tag left it alone. One test instead runs the whole viewer and compares two movie frames, and the
 * last one checks tags that end the program. The scale and offset test carries state from one
 * read_script call to the next, so the order of its calls matters.
 */
#include <unistd.h>

#include <string>

#include "app/app.h"
#include "scene/scene.h"
#include "script_test_support.h"
#include "view/view.h"

namespace {

void set_camera_record(float fov, float minZ, float maxZ, float cx, float cy, float cz, float px, float py,
                       float pz) {
  // The record takes position and target first, then a zero, then the lens values, while the
  // parameters follow the order of the want columns. The braces must stay in the member order of
  // CameraRecord.
  CameraPosition = {cx, cy, cz, px, py, pz, 0, fov, minZ, maxZ};
}

}  // namespace

TEST(SettingTags, SetCameraBlocks) {
  open_test_window();
  const struct {
    const char *script;
    float want[9];  // fov, minZ, maxZ, cx, cy, cz, px, py, pz
    const char *output;
  } cases[] = {
      {"<set_camera>\n<frustum fov=40 near=1 far=5000/>\n<position x=0 y=50 z=300/>\n"
       "<pointat x=1 y=2 z=3/>\n</set_camera>",
       {40, 1, 5000, 0, 50, 300, 1, 2, 3},
       ""},
      {"<set_camera><position x=7/></set_camera>", {30, 2, 900, 7, 5, 6, 7, 8, 9}, ""},  // the rest kept
      {"<set_camera></set_camera>", {30, 2, 900, 4, 5, 6, 7, 8, 9}, ""},
      {"<set_camera><frustum 40 1 5000/></set_camera>", {40, 1, 5000, 4, 5, 6, 7, 8, 9}, ""},
      {"<set_camera><position 1 2 3/><pointat 4,5,6/></set_camera>", {30, 2, 900, 1, 2, 3, 4, 5, 6}, ""},
      {"<set_camera><frustum nearest=3 farther=4/></set_camera>", {30, 3, 4, 4, 5, 6, 7, 8, 9}, ""},  // prefixes
      {"<set_camera><zoom fov=1/><nop/></set_camera>", {30, 2, 900, 4, 5, 6, 7, 8, 9}, ""},  // skipped silently
      {"<set_camera><frustum fov=wide far=q/></set_camera>",
       {30, 2, 900, 4, 5, 6, 7, 8, 9},
       "Error: Bad FOV value in set_camera 'wide'\nError: Bad far_field value in set_camera 'q/'\n"},
      {"<set_camera><position x=a y=b z=c/><pointat x=d/></set_camera>",
       {30, 2, 900, 4, 5, 6, 7, 8, 9},
       "Error: Bad x value in set_camera 'a'\nError: Bad y value in set_camera 'b'\n"
       "Error: Bad z value in set_camera 'c/'\nError: Bad point-x value in set_camera 'd/'\n"},
      {"<set_camera><frustum 40 w 9/><position 1 q 3/><pointat 1 2 e/></set_camera>",
       {40, 2, 9, 1, 5, 3, 1, 2, 9},
       "Error: Reading camera field of view 'w'\nError: Reading camera y 'q'\nError: Reading camera point-z 'e'\n"},
  };
  for (const auto &c : cases) {
    // Every case starts from this record, so a number that a want row repeats in its place is one
    // the tag did not set: position x=7 alone gives 7, 5, 6.
    set_camera_record(30, 2, 900, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(messages(read_script(c.script)), c.output) << c.script;
    const CameraRecord &k = CameraPosition;
    const float got[9] = {k.fov, k.minZ, k.maxZ, k.cx, k.cy, k.cz, k.px, k.py, k.pz};
    for (int i = 0; i < 9; i++) EXPECT_EQ(got[i], c.want[i]) << c.script << " value " << i;
  }
  // Turned on only after the table, whose cases expect no report. The line lists the whole record,
  // so position and target appear in it although the tag sets only the lens.
  QZverbose = 1;
  set_camera_record(30, 2, 900, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(messages(read_script("<set_camera><frustum fov=40 near=1 far=5000/></set_camera>")),
            "Set camera fov=40, minZ=1, maxZ=5000 cx=4, cy=5 cz=6 px=7 py=8 pz=9\n");
}

// A second camera block must replace the first view, not compound with it,
// from the very first frame on.
TEST(SettingTags, SecondCameraBlockShowsInTheFirstFrame) {
  std::string dir = make_temp_dir();
  // The box stands at x=30, straight ahead of the second camera, and nothing in the scene moves.
  // If the second view took hold only after the first frame, the two pictures would differ.
  write_file(dir + "/two.dat",
             "<set_camera><frustum fov=40 near=1 far=1000/><position x=0 y=0 z=100/>"
             "<pointat x=0 y=0 z=0/></set_camera>\n"
             "<set_camera><position x=30 y=0 z=100/><pointat x=30 y=0 z=0/></set_camera>\n"
             "<bgcolor r=0 g=0 b=0/>\n<def_box name=box r=1 g=0 b=0 length=10 width=10 height=10/>\n"
             "<inst_obj name=m kind=box x=30 y=0 z=0 xang=0 yang=0 zang=0/>\n");
  RunResult r = run_qz3d({"-offscreen", "-fixed_period", "0.1", "-frames", "2", "-windowsz_x", "200", "-windowsz_y",
                          "125", "-movie", "two.dat"},
                         dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  std::string first = read_file(dir + "/picture00000.ppm");
  // Two empty strings would compare equal, so the picture must have content before the comparison
  // means anything.
  ASSERT_FALSE(first.empty());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary images on a failure.
  EXPECT_TRUE(first == read_file(dir + "/picture00001.ppm"));
}

TEST(SettingTags, ColourOriginAndBeamOffset) {
  const struct {
    const char *tag;
    float *value;
    float want;
    const char *output;
  } cases[] = {
      {"<bgcolor r=0.1/>", &clrcolor[0], 0.1f, ""},
      {"<bgcolor Green=0.7, B=0.2/>", &clrcolor[1], 0.7f, ""},
      {"<bgcolor r=0 g=0 b=0.2/>", &clrcolor[2], 0.2f, ""},
      {"<bgcolor g=dark/>", &clrcolor[1], 0.3f, "Error22: Reading bgcolor 1 'dark/'\n"},
      {"<set_origin x=1 y=2 z=3/>", &QZ_Origin[1], 2, ""},
      {"<set_origin Z=-4/>", &QZ_Origin[2], -4, ""},
      {"<set_origin y=up/>", &QZ_Origin[1], 0, "Error22: Reading Origin Setting 1 'up/'\n"},
      {"<beam_offset y= 2.5/>", &beamoffset, 2.5f, ""},
      {"<beam_offset y=high/>", &beamoffset, 0, "Error: Reading beam_y_offset 'high/'\n"},
  };
  for (const auto &c : cases) {
    // The 0.3 expected after g=dark is this starting green, kept because the word is not a number.
    clrcolor[0] = clrcolor[1] = 0.3f;
    clrcolor[2] = 0.6f;
    QZ_Origin[0] = QZ_Origin[1] = QZ_Origin[2] = 0;
    beamoffset = 0;
    EXPECT_EQ(messages(read_script(c.tag)), c.output) << c.tag;
    EXPECT_EQ(*c.value, c.want) << c.tag;
  }
  clrcolor[0] = clrcolor[1] = clrcolor[2] = 0.5f;
  read_script("<bgcolor r=0.1/>");
  EXPECT_EQ(clrcolor[1], 0.5f);  // only red changes
  EXPECT_EQ(clrcolor[2], 0.5f);
}

TEST(SettingTags, DrawingPassOfNewInstances) {
  open_test_window();
  // An instance takes the drawing pass in force when it is placed, so the later switch to Bg
  // leaves the first one at 0. The state outlives the script, as the last check shows.
  read_script("<def_obj>b\n</def_obj>\n<bgfgstate state=fg/>\n<inst_obj name=over kind=b x=0 />\n"
              "<bgfgstate state=Bg/>\n<inst_obj name=scene kind=b x=0 />\n");
  EXPECT_EQ(static_cast<ObjectInstance *>(hash_access("over", Objects_hashtable))->bgnfg, 0);
  EXPECT_EQ(static_cast<ObjectInstance *>(hash_access("scene", Objects_hashtable))->bgnfg, 1);
  EXPECT_EQ(bgnfg_state, 1);
}

TEST(SettingTags, ScaleAndOffsetInsideAndOutsideDefinitions) {
  open_test_window();
  // The definition is left open here, so the values that apply inside it can be read before the
  // next script closes it. They build up from 0 and 1: x is 1 + 1 = 2 and the scale is 2 * 2 = 4.
  read_script("<def_obj>d\n<offset x=1/>\n<offset x=1 y=-2/>\n<scale>2</scale>\n<scale>2</scale>\n");
  EXPECT_EQ(qz3d_offset[0], 2);  // offsets accumulate
  EXPECT_EQ(qz3d_offset[1], -2);
  EXPECT_EQ(qz3d_scale, 4);
  EXPECT_EQ(qz3d_moffset[0], 0);
  EXPECT_EQ(qz3d_mscale, 1);
  // Once the definition is closed, the same tags act on qz3d_moffset and qz3d_mscale instead.
  read_script("</def_obj>\n<offset x=1/>\n<offset z=5/>\n<scale>2.5</scale>\n");
  EXPECT_EQ(qz3d_moffset[0], 1);
  EXPECT_EQ(qz3d_moffset[2], 5);
  EXPECT_EQ(qz3d_mscale, 2.5f);
  EXPECT_EQ(messages(read_script("<scale>big</scale><offset y=q/>")),
            "Error11: Reading scale  'big'\nError22: Reading offset 1 'q/'\n");
  EXPECT_EQ(qz3d_mscale, 2.5f);
  EXPECT_EQ(qz3d_moffset[1], 0);
}

TEST(SettingTags, Autocenter) {
  read_script("<autocenter/>");
  EXPECT_EQ(qz_bbox.active, 1);
  // The box starts inside out, so an ordinary point lies below min and above max. 8999999488 is
  // the float nearest to 9e9, since floats of that size are 1024 apart.
  EXPECT_EQ(qz_bbox.min[0], 8999999488.0f);
  EXPECT_EQ(qz_bbox.max[2], -8999999488.0f);
}

TEST(SettingTags, Autopan) {
  open_test_window();
  const struct {
    const char *tag;
    int start, want;
    const char *output;
  } cases[] = {
      {"<autopan state=on T1=10 T2=20/>", 0, 1, ""},
      {"<autopan state=OFF T1=0 T2=1/>", 1, 0, ""},
      {"<autopan_rel state=On T1=3/>", 0, 1, ""},
      {"<autopan state=maybe T1=0 T2=1/>", 1, 1, "Error: Reading autopan state 'maybe'\n"},
      {"<autopan state=off T1=x T2=y/>", 1, 0, "Error: Reading autopan T1 'x'\nError: Reading autopan T2 'y/'\n"},
  };
  for (const auto &c : cases) {
    autopan = c.start;
    // Set to nonzero first, so that the zeros expected below must come from the tag. They are
    // expected after the bad state word too, although autopan then keeps its start value.
    autozoom = autotour = 1;
    CameraPosition.moved = 1;
    CloseUpMode(1);
    EXPECT_EQ(messages(read_script(c.tag)), c.output) << c.tag;
    EXPECT_EQ(autopan, c.want) << c.tag;
    EXPECT_EQ(autozoom, 0) << c.tag;
    EXPECT_EQ(autotour, 0) << c.tag;
    EXPECT_EQ(CameraPosition.moved, 0) << c.tag;
    EXPECT_EQ(CloseUpState, 0) << c.tag;
  }
}

TEST(SettingTags, FatalErrorsEndTheProgram) {
  const struct {
    // The message is a regular expression, hence the escaped dots and brackets.
    const char *script, *message;
  } cases[] = {
      {"<bgcolor w=1/>", "Error: Missing bgcolor tag 'w'\\.\n"},
      {"<bgcolor r=0.1 />", "Error: Missing bgcolor tag '/'\\.\n"},  // the slash is read as a name
      {"<bgfgstate state=middle/>", "Error: Missing bgfgstate value 'middle/'\\.\n"},
      {"<bgfgstate state/>", "Error: Missing bgfgstate value ''\\.\n"},
      {"<set_origin w=1/>", "Error: Missing set_origin axis 'w'\\.\n"},
      {"<set_origin x=1 />", "Error: Missing set_origin axis '/'\\.\n"},
      {"<offset q=1/>", "Error: Missing axis in offset tag 'q'\\.\n"},
      {"<offset x=1 />", "Error: Missing axis in offset tag '/'\\.\n"},
      {"<scale>2<scale>3</scale>", "Error: unexpected closing tag \\(scale\\) not '/scale'\\.\n"},
  };
  for (const auto &c : cases) {
    // The block runs in a child process whose error stream is matched against the message.
    // Messages printed to standard output would be missed, so dup2 first sends descriptor 1 to
    // descriptor 2.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          ReadObjectGeometries(script_stream(c.script));
        },
        testing::ExitedWithCode(1), c.message)
        << c.script;
  }
}
