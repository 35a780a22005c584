/*
 * Feeds small scripts of definition tags to the reader and checks what each one leaves behind:
 * printed messages, the colour and definition globals, the type found by name, and the polygons
 * its display list draws. Geometry is checked by replaying the list through GL feedback, so a quad
 * arrives as two triangles and expected counts and corners are given in that form. A test window
 * has to be open before a script is read or a list played. Reader state outlives a single call, so
 * the order of scripts within a test matters.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "gl_feedback.h"
#include "scene/scene.h"
#include "script_test_support.h"

namespace {

ObjectType *type_named(const char *name) {
  // Gives null for a name that was never defined. Tests that go straight on to `->dlist` or
  // `->transparent` rely on the script having defined the type.
  return static_cast<ObjectType *>(hash_access(name, Types_hashtable));
}

// Compiles a definition from its body and returns the polygons it draws.
std::vector<Polygon> defined_polygons(const std::string &body) {
  read_script("<def_obj>shape\n" + body + "</def_obj>\n");
  // The closing tag must bring the state back to 0. ASSERT_ macros need a void function, so a
  // failure here is only recorded and the polygons are still returned.
  EXPECT_EQ(qz_defobj_state, 0);
  return feedback_polygons(type_named("shape")->dlist);
}

// Signed area of a polygon's projection onto the xy plane: positive when counter-clockwise.
float xy_area(const Polygon &p) {
  // Shoelace sum: (0,0), (2,0), (0,3) gives terms 0, 6 and 0, so the area is 3; the same corners
  // in reverse order give -3.
  float a = 0;
  for (size_t k = 0; k < p.size(); k++) {
    // The modulo joins the last corner back to the first. An empty polygon never enters the loop,
    // so there is no division by zero and the area is 0.
    const Vertex &u = p[k], &w = p[(k + 1) % p.size()];
    a += u[0] * w[1] - w[0] * u[1];
  }
  return a / 2;
}

}  // namespace

TEST(DefinitionTags, ColourTagForms) {
  open_test_window();
  const struct {
    const char *tag;
    float r, g, b, t;
    // Expected flag on the open type: t=0.5 sets it, while 0.99 and 1 leave it at 0.
    int transparent;
    const char *message;
  } cases[] = {
      {"<col r=1 g=0 b=0 t=0.5/>", 1, 0, 0, 0.5f, 1, ""},
      {"<col r=1 g=1 b=1 t=0.99/>", 1, 1, 1, 0.99f, 0, ""},
      {"<col 0.2 0.4 0.6/>", 0.2f, 0.4f, 0.6f, 1, 0, ""},    // transparency kept
      {"<col 1 0 0 1 0.3/>", 1, 0, 0, 1, 0, ""},             // a fifth positional word is ignored
      {"<col red=0.5 0.25/>", 0.5f, 0.25f, 0.1f, 1, 0, ""},  // words counted from 0 either way
      {"<col r=abc g=0.5/>", 0.1f, 0.5f, 0.1f, 1, 0, "Error10: Reading color(red) 'abc'\n"},
      {"<col 1 x 0/>", 1, 0.1f, 0, 1, 0, "Error10: Reading color(1)  'x'\n"},
      {"<col t=none/>", 0.1f, 0.1f, 0.1f, 1, 0, "Error10: Reading color(transp) 'none/'\n"},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string name = "c" + std::to_string(n++);
    // No tag in the table writes 0.1, so a 0.1 in an expected row means that component was left
    // alone. After `red=0.5 0.25`, for instance, red and green change and blue is still 0.1.
    qz3d_rgb[0] = qz3d_rgb[1] = qz3d_rgb[2] = 0.1f;
    qz3d_rgb[3] = 1;
    // The definition is opened by a direct call, so the messages compared below come from the
    // colour tag alone.
    QZ3D_Define_Object_Begin(name.c_str());
    // Kept in a local so that the checks made after the definition ends do not depend on where the
    // global points by then.
    ObjectType *type = qz3d_typpt;
    type->transparent = 0;
    std::string out = messages(read_script(c.tag));
    QZ3D_Define_Object_End();
    EXPECT_EQ(out, c.message) << c.tag;
    EXPECT_FLOAT_EQ(qz3d_rgb[0], c.r) << c.tag;
    EXPECT_FLOAT_EQ(qz3d_rgb[1], c.g) << c.tag;
    EXPECT_FLOAT_EQ(qz3d_rgb[2], c.b) << c.tag;
    EXPECT_FLOAT_EQ(qz3d_rgb[3], c.t) << c.tag;
    // Set even by the rows whose value could not be read.
    EXPECT_EQ(qz3d_newcolor, 1) << c.tag;
    EXPECT_EQ(type->transparent, c.transparent) << c.tag;
  }
}

TEST(DefinitionTags, ColourInsideBlocks) {
  open_test_window();
  // The triangle block's colour does not mark the definition; the quad block's does.
  read_script("<def_obj>t\n<tri><col 1 0 0 0.5/><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri></def_obj>");
  EXPECT_EQ(type_named("t")->transparent, 0);
  // Has to be checked before the next script, which sets the same 0.5. It shows that the triangle
  // block's colour was really read, so the 0 above is not due to a skipped tag.
  EXPECT_FLOAT_EQ(qz3d_rgb[3], 0.5f);
  std::string out = read_script(
      "<def_obj>q\n<quad><col 0 1 0 0.5/><col g=bad/><vrt 0 0 0/><vrt 1 0 0/><vrt 1 1 0/><vrt 0 1 0/></quad>"
      "</def_obj>");
  EXPECT_EQ(type_named("q")->transparent, 1);
  // A word written right against the end of the tag keeps the slash in the message. Numbers there
  // still read correctly, as the 0.5 just before it does.
  EXPECT_EQ(messages(out), "Error20: Reading color(green) 'bad/'\n");
}

// All six spellings are laid out so that both triangles must come out with the same corners. In
// `x=7 8 9` the 8 is word 1 and so becomes y.
TEST(DefinitionTags, VertexForms) {
  open_test_window();
  std::vector<Polygon> p = defined_polygons(
      "<tri><vrt 1 2 3/><vrt x=4 y=5 z=6/><vrt 7 y=8 9/>\n"
      "<vrt z=3 x=1 y=2/><vrt 4,5,6/><vrt x=7 8 9 />\n"  // any order; commas; i counts name words
      "</tri>\n");
  ASSERT_EQ(p.size(), 2u);
  for (const Polygon &tri : p) {
    ASSERT_EQ(tri.size(), 3u);
    expect_vertex(tri[0], {1, 2, 3});
    expect_vertex(tri[1], {4, 5, 6});
    expect_vertex(tri[2], {7, 8, 9});
  }
}

TEST(DefinitionTags, EveryThirdVertexMakesATriangleEveryFourthAQuad) {
  open_test_window();
  const std::string six = "<vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/><vrt 2 0 0/><vrt 3 0 0/><vrt 2 1 0/>";
  const struct {
    std::string body;
    // Counted in feedback polygons, not in faces: eight vertices in a quad block make 8 / 4 = 2
    // quads, and each comes back as two triangles, hence 4.
    size_t polygons;
  } cases[] = {
      {"<tri>" + six + "</tri>", 2},
      {"<tri>" + six + "<vrt 5 5 0/></tri>", 2},                          // a left-over vertex is dropped
      {"<tri><vrt 0 0 0/><vrt 1 0 0/></tri><tri><vrt 0 1 0/></tri>", 0},  // each block counts from 0
      {"<quad>" + six + "<vrt 3 1 0/><vrt 9 9 0/></quad>", 4},            // two quads, fed back as triangles
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string name = "n" + std::to_string(n++);
    read_script("<def_obj>" + name + "\n" + c.body + "</def_obj>");
    EXPECT_EQ(feedback_polygons(type_named(name.c_str())->dlist).size(), c.polygons) << c.body;
  }
}

// Coordinates a vertex tag leaves out are the ones its slot held last in the
// same read pass, already scaled and offset; a new pass starts from zero.
TEST(DefinitionTags, LeftOutCoordinatesKeepTheSlotsValueForTheReadPass) {
  open_test_window();
  const std::string first = "<tri><vrt 1 2 3/><vrt 4 5 6/><vrt 7 8 9/></tri></def_obj>\n";
  const struct {
    // In the third row slot 0 holds (2, 2, 2) after c, from 1 times the scale of 2. In c2 the tag
    // x=5 gives 5 + 1 = 6, so the scale has ended with c, and y and z stay 2. The unreadable q
    // starts from slot 1's old 0 and gets the offset, giving 1. Slot 2 keeps its x of 2 without
    // the offset, as that coordinate was left out.
    std::string script;
    const char *last;  // the definition whose last face is checked
    Polygon face;      // that face as feedback gives it
  } cases[] = {
      {"<def_obj>a\n" + first + "<def_obj>a2\n<tri><vrt x=-1/><vrt y=-2/><vrt z=-3/></tri></def_obj>", "a2",
       {{-1, 2, 3}, {4, -2, 6}, {7, 8, -3}}},
      {"<def_obj>b\n" + first + "<def_obj>b2\n<quad><vrt x=0/><vrt x=0/><vrt x=0/><vrt 0 9 0/></quad></def_obj>",
       "b2", {{0, 5, 6}, {0, 8, 9}, {0, 9, 0}}},  // a quad's second feedback triangle: P2 P3 P4
      // Read coordinates are transformed at once, a failed one from its old
      // value; left-out ones stay as stored.
      {"<def_obj>c\n<scale>2</scale><tri><vrt 1 1 1/><vrt 0 0 0/><vrt 1 0 0/></tri></def_obj>\n"
       "<def_obj>c2\n<offset x=1/><tri><vrt x=5/><vrt q 1 1/><vrt y=1/></tri></def_obj>",
       "c2", {{6, 2, 2}, {1, 1, 1}, {2, 1, 0}}},
      {"<def_obj>d\n<tri><vrt x=1/><vrt y=1/><vrt z=1/></tri></def_obj>", "d", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
  };
  for (const auto &c : cases) {
    // One call is one read pass, so both definitions of a row must share a script. The last row
    // runs after slots were filled with other values, and its zeros show that the new pass cleared
    // them.
    read_script(c.script);
    std::vector<Polygon> p = feedback_polygons(type_named(c.last)->dlist);
    ASSERT_FALSE(p.empty()) << c.last;
    ASSERT_EQ(p.back().size(), 3u);
    for (int k = 0; k < 3; k++) {
      SCOPED_TRACE(std::string(c.last) + " corner " + std::to_string(k));
      expect_vertex(p.back()[k], c.face[k]);
    }
  }
}

TEST(DefinitionTags, TwoSidedTrianglesRepeatEachFaceReversed) {
  open_test_window();
  // The two-sided block is also closed by the plain `</tri>` tag.
  std::vector<Polygon> p = defined_polygons("<tri2><vrt 0 0 0/><vrt 2 0 0/><vrt 0 3 0/></tri>\n");
  ASSERT_EQ(p.size(), 2u);
  expect_vertex(p[0][0], {0, 0, 0});
  expect_vertex(p[0][1], {2, 0, 0});
  expect_vertex(p[0][2], {0, 3, 0});
  // The back face swaps the first two corners and keeps the third, which is enough to turn the
  // winding: the areas are 3 and -3.
  expect_vertex(p[1][0], {2, 0, 0});
  expect_vertex(p[1][1], {0, 0, 0});
  expect_vertex(p[1][2], {0, 3, 0});
  EXPECT_GT(xy_area(p[0]), 0);
  EXPECT_LT(xy_area(p[1]), 0);
}

// The feedback of GL_QUADS gives each quad (v0 v1 v2 v3) as the triangles
// (v0 v1 v3) and (v1 v2 v3); this puts the quads back together.
static std::vector<Polygon> quads_of(const std::vector<Polygon> &triangles) {
  std::vector<Polygon> quads;
  // Triangles are taken in pairs; an odd one at the end is left out, and an empty list gives no
  // quads.
  for (size_t k = 0; k + 1 < triangles.size(); k += 2) {
    const Polygon &a = triangles[k], &b = triangles[k + 1];
    // v0 and v1 come from the first triangle, v2 is the middle corner of the second, and v3 is the
    // last corner of both.
    quads.push_back({a[0], a[1], b[1], a[2]});
  }
  return quads;
}

TEST(DefinitionTags, TwoSidedQuadsAddTheReversedFace) {
  open_test_window();
  const Vertex P1{0, 0, 0}, P2{2, 0, 0}, P3{2, 3, 0}, P4{0, 3, 0};
  const std::string corners = "<vrt 0 0 0/><vrt 2 0 0/><vrt 2 3 0/><vrt 0 3 0/>";
  read_script("<def_obj>one\n<quad>" + corners + "</quad></def_obj>\n<def_obj>two\n<quad2>" + corners +
              "</quad></def_obj>\n");
  std::vector<Polygon> one = quads_of(feedback_polygons(type_named("one")->dlist));
  std::vector<Polygon> two = quads_of(feedback_polygons(type_named("two")->dlist));
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 2u);
  // A quad's back face starts at the same corner and runs the other way round, unlike a
  // triangle's, which swaps its first two corners.
  const Polygon front{P1, P2, P3, P4}, back{P1, P4, P3, P2};
  for (int k = 0; k < 4; k++) {
    expect_vertex(one[0][k], front[k]);
    expect_vertex(two[0][k], front[k]);
    expect_vertex(two[1][k], back[k]);
  }
  EXPECT_GT(xy_area(two[0]), 0);
  EXPECT_LT(xy_area(two[1]), 0);
}

TEST(DefinitionTags, VerboseFaceLinesAndSilentQuadColour) {
  open_test_window();
  QZverbose = 101;
  std::string out = read_script(
      "<def_obj>v\n<col 1 0 0 1/>\n<tri><vrt 0 0 0/><vrt 2 0 0/><vrt 0 2 0/></tri>\n"
      "<quad><col 0 1 0 1/><vrt 0 0 0/><vrt 1 0 0/><vrt 1 1 0/><vrt 0 1 0/></quad>\n</def_obj>\n");
  // The face normal is printed before the vertices: edges (2,0,0) and (0,2,0) have the cross
  // product (0,0,4), shown at unit length as 0 0 1. A quad lists only its first three corners.
  EXPECT_EQ(messages(out),
            "Defining: 'v'\nrgb = 1 0 0 1\ntvec = 0 0 1\nVrt[0] = 0 0 0\nVrt[1] = 2 0 0\nVrt[2] = 0 2 0\n"
            "tvec = 0 0 1\nVrt[0] = 0 0 0\nVrt[1] = 1 0 0\nVrt[2] = 1 1 0\n");
  // The quad's colour is still set, only not reported.
  Feedback fb = play_feedback(type_named("v")->dlist);
  ASSERT_FALSE(fb.filled.empty());
  // The quad is drawn last, so the last filled polygon belongs to it and must be green, not the
  // red set before the triangle.
  EXPECT_COLOUR(fb.filled.back().v[0], 0, 1, 0, 1);
}

// Each face's normal is computed once, so a flat face warns once per side,
// before its normal is printed.
TEST(DefinitionTags, VerboseFlatFacesWarnOncePerSide) {
  open_test_window();
  QZverbose = 101;
  const std::string zero = "zero out vector!\n", tvec = "tvec = 0 0 0\n";
  // With all corners equal the edges have no length, so the normal is the zero vector. Three
  // vertices are listed for quads as well.
  const std::string three = "Vrt[0] = 1 1 0\nVrt[1] = 1 1 0\nVrt[2] = 1 1 0\n";
  const std::string corners = "<vrt 1 1 0/><vrt 1 1 0/><vrt 1 1 0/><vrt 1 1 0/>";
  const struct {
    // In the two-sided rows the second warning falls between the normal and the vertices, because
    // only the front normal is printed.
    std::string block, out;
  } cases[] = {
      {"<tri>" + corners + "</tri>", "rgb = 1 0 0 1\n" + zero + tvec + three},
      {"<tri2>" + corners + "</tri>", "rgb = 1 0 0 1\n" + zero + tvec + zero + three},
      {"<quad>" + corners + "</quad>", zero + tvec + three},
      {"<quad2>" + corners + "</quad>", zero + tvec + zero + three},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string name = "flat" + std::to_string(n++);
    std::string out = read_script("<def_obj>" + name + "\n<col 1 0 0 1/>" + c.block + "</def_obj>\n");
    EXPECT_EQ(messages(out), "Defining: '" + name + "'\n" + c.out) << c.block;
  }
}

TEST(DefinitionTags, ScaleAndOffsetMoveVerticesButNotMakeBox) {
  open_test_window();
  std::vector<Polygon> p = defined_polygons(
      "<scale>2</scale>\n<offset x=1/>\n<tri><vrt 1 1 1/><vrt 0 0 0/><vrt 1 0 0/></tri>\n"
      "<MakeBox length=1 width=1 height=1/>\n");
  // Polygon 0 is the triangle. At least one more is required, or the loop over the box polygons
  // would check nothing.
  ASSERT_GT(p.size(), 1u);
  // Scale comes before offset: x is 1 * 2 + 1 = 3, while y and z are just 2. A unit box left
  // unmoved stays within 0.5 of the origin on each axis.
  expect_vertex(p[0][0], {3, 2, 2});
  expect_vertex(p[0][1], {1, 0, 0});
  for (size_t k = 1; k < p.size(); k++)
    for (const Vertex &v : p[k])
      for (float c : v) EXPECT_LE(std::abs(c), 0.5f + 1e-3f) << "box polygon " << k;
}

TEST(DefinitionTags, BadValuesAndUnknownNamesAreReportedAndReadingGoesOn) {
  open_test_window();
  // Keys and values are separate words, so an unknown `colour=1` is reported twice. When the first
  // key is not a name, its value is still taken as the name: `radius=2 name=ball` defines a type
  // called 2, and then both `name` and `ball` are unexpected.
  const struct {
    const char *script;
    const char *messages;
    const char *defined;  // a type the tag still defines
  } cases[] = {
      {"<def_sphere name=s1 radius=big nslices=12 nhemi=1.5 />",
       "Error: Bad radius value in def_sphere 'big'\n", "s1"},
      {"<def_sphere name=s2 nlayers=x colour=1 r=0.5 />",
       "Error: Bad nlayers value in def_sphere 'x'\n"
       "Unexpected value in 'def_sphere' tag, 'colour'\n"
       "Unexpected value in 'def_sphere' tag, '1'\n",
       "s2"},
      {"<def_cylinder name=c1 height=tall nslices=n />",
       "Error: Bad height value in def_cylinder 'tall'\n"
       "Error: Bad nslices value in def_cylinder 'n'\n",
       "c1"},
      {"<def_disk name=d1 fill=5 thickness=q ang=wide dir=up xyz=k />",
       "Error: Bad fill value in def_disk '5'\n"
       "Error: Bad thickness value in def_disk 'q'\n"
       "Error: Bad angle value in def_disk 'wide'\n"
       "Error: Bad direction value in def_disk 'up'\n"
       "Error: Bad xy value in def_disk 'k'\n",
       "d1"},
      {"<def_box name=b1 width=w transp=- />",
       "Error: Bad width value in def_box 'w'\n"
       "Error: Bad transp value in def_box '-'\n",
       "b1"},
      {"<def_sphere radius=2 name=ball />",
       "Error: Reading def_sphere.  Encountered 'radius', not 'name='.\n"
       "Unexpected value in 'def_sphere' tag, 'name'\n"
       "Unexpected value in 'def_sphere' tag, 'ball'\n",
       "2"},
      {"<def_sphere KIND=kball />", "", "kball"},
      {"<def_disk Name=\"dq\" />", "",
       "\"dq\""},  // set L takes the quote off the key, set H keeps it on the name
      {"<def_obj>m\n<MakeBox length=x colour=red z=1 />\n</def_obj>",
       "Error: Bad length value in def_box 'x'\n"
       "Unexpected value in 'MakeBox' tag, 'colour'\n"
       "Unexpected value in 'MakeBox' tag, 'red'\n",
       "m"},
      {"<def_obj>v\n<tri><vrt 1 q 3/><vrt 0 0 0/><vrt 1 0 0/></tri>\n</def_obj>",
       "Error1: Reading line 'q'\n", "v"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(messages(read_script(c.script)), c.messages) << c.script;
    EXPECT_NE(type_named(c.defined), nullptr) << c.script;
  }
}

TEST(DefinitionTags, DiskOrientationFollowsXy) {
  open_test_window();
  read_script("<def_disk name=flat radius=5 fill=1 />\n<def_disk name=upright radius=5 fill=1 xy=1 />\n");
  const struct {
    const char *name;
    // Indices into a vertex, 1 for y and 2 for z: the default disk lies in the xz plane, and xy=1
    // stands it in the xy plane.
    int zero_axis, spread_axis;
  } cases[] = {{"flat", 1, 2}, {"upright", 2, 1}};
  for (const auto &c : cases) {
    std::vector<Polygon> p = feedback_polygons(type_named(c.name)->dlist);
    ASSERT_FALSE(p.empty()) << c.name;
    // The largest distance along the in-plane axis must reach the radius, which rules out a disk
    // collapsed to a point or a line.
    float spread = 0;
    for (const Polygon &poly : p)
      for (const Vertex &v : poly) {
        EXPECT_NEAR(v[c.zero_axis], 0, 1e-3) << c.name;
        spread = std::max(spread, std::abs(v[c.spread_axis]));
      }
    EXPECT_NEAR(spread, 5, 1e-2) << c.name;
  }
}

TEST(DefinitionTags, MakeBoxMarksTheDefinitionTransparent) {
  open_test_window();
  read_script(
      "<def_obj>glass\n<MakeBox transp=0.5 />\n</def_obj>\n<def_obj>solid\n<MakeBox "
      "transp=0.99/>\n</def_obj>");
  EXPECT_EQ(type_named("glass")->transparent, 1);
  EXPECT_EQ(type_named("solid")->transparent, 0);
}

TEST(DefinitionTags, DefObjTakesItsNameFromTheContents) {
  open_test_window();
  read_script("<def_obj name=x>\n<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n</def_obj>");
  EXPECT_NE(type_named(""), nullptr);
  // The attribute inside the tag does not name the type, so nothing is registered under x.
  EXPECT_EQ(type_named("x"), nullptr);
}

TEST(DefinitionTags, FatalErrorsEndTheProgram) {
  const struct {
    const char *script;
    const char *message;
  } cases[] = {
      {"<def_obj>a\n<def_sphere name=s />", "Error:  <def_sphere> within another define\\.\n"},
      {"<def_obj>a\n<def_box name=b />", "Error:  <def_box> within another define\\.\n"},
      {"<def_obj>a\n<tri><vrt 0 0 0/><nop/>", "Error: Reading line, unknown tag 'nop/'\n"},
      {"<def_obj>a\n<tri><vrt 0 0 0/>", "Error: Reading line, unknown tag ''\n"},  // left open at the end
      {"<def_obj>a\n<quad2><col 1 0 0/>", "Error: Reading line, unknown tag ''\n"},
  };
  for (const auto &c : cases) {
    // The statement runs in a child process that must exit with status 1; returning from the
    // reader would fail the test. Only stderr is matched, so stdout is sent there first. The
    // message is a regular expression, which is why the full stops are escaped.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          open_test_window();
          ReadObjectGeometries(script_stream(c.script));
        },
        testing::ExitedWithCode(1), c.message)
        << c.script;
  }
}

TEST(DefinitionTags, CylinderAndDiskJoinAnOpenDefinition) {
  open_test_window();
  read_script("<def_obj>combo\n<def_cylinder name=cyl />\n<def_disk name=dsk fill=1 />\n</def_obj>");
  // Unlike spheres and boxes, which end the program here, these two draw into the open
  // definition's list. Their own names are still registered, but playing their lists yields no
  // polygons.
  EXPECT_FALSE(feedback_polygons(type_named("combo")->dlist).empty());
  EXPECT_TRUE(feedback_polygons(type_named("cyl")->dlist).empty());
  EXPECT_TRUE(feedback_polygons(type_named("dsk")->dlist).empty());
}

TEST(DefinitionTags, BoundingBoxIsReportedAtTheClose) {
  open_test_window();
  std::
      string
          out =
              read_script(
                  "<autocenter/>\n<def_obj>before\n<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 "
                  "0/></tri>\n</def_obj>\n"  // cleared
                  "<def_obj>arrow\n<autocenter/>\n<tri><vrt 0 0 0/><vrt 2 0 0/><vrt 0 4 0/></tri>\n"
                  "<quad><vrt -9 -9 -9/><vrt 9 9 9/><vrt 9 -9 9/><vrt 1 1 1/></quad>\n"  // quads do not count
                  "</def_obj>\n<def_obj>next\n<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n</def_obj>\n");
  // Centres are midpoints, (0 + 2) / 2 = 1 and (0 + 4) / 2 = 2. Only one line is expected: opening
  // a definition clears an earlier autocenter, and closing one ends it, so `before` and `next`
  // report nothing.
  EXPECT_EQ(messages(out), "arrow: minx=0 maxx=2 xcntr=1, miny=0 maxy=4 ycntr=2, minz=0 maxz=0 zcntr=0\n");

  // The box spans read passes: here the definition's first stream ends while it is open.
  read_script("<def_obj>split\n<autocenter/>\n<tri><vrt -1 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n");
  // A stream may end inside a definition, though not inside a triangle or quad block. The second
  // pass adds z = -3 to the box, so z runs from -3 to 0 with its centre at -1.5, while x keeps the
  // -1 from the first pass.
  out = read_script("<tri><vrt 0 0 -3/><vrt 1 0 0/><vrt 0 1 0/></tri>\n</def_obj>\n");
  EXPECT_EQ(messages(out),
            "split: minx=-1 maxx=1 xcntr=0, miny=0 maxy=1 ycntr=0.5, minz=-3 maxz=0 zcntr=-1.5\n");
}
