// The definition builder, checked by playing the compiled display lists back
// in feedback mode.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.h"
#include "gl_feedback.h"
#include "scene/scene.h"
#include "support/support.h"
#include "timeline/timeline.h"

namespace {

// Builds object types through the QZ3D definition calls and judges them by what their lists
// produce: corners and colours from feedback, drawn pixels where batching or a lost feedback
// polygon matters, and captured text or exit codes for messages. The builder keeps its state in
// globals (open batch, open definition, current colour, scale and offset), so the order of calls
// within a test is part of what is tested. The window opened before each test supplies the GL
// context that display lists need. A definition has to be ended before its list is played.
class Builder : public testing::Test {
 protected:
  void SetUp() override { open_test_window(); }
};

// Keeps drawing order, so one comparison checks the number of polygons, their sequence and their
// kind: 3 corners for a triangle, 4 for a quad.
std::vector<size_t> corner_counts(const Feedback &fb) {
  std::vector<size_t> counts;
  for (const FbPrim &p : fb.polys) counts.push_back(p.v.size());
  return counts;
}

}  // namespace

// ---- Triangles and quads ----

TEST_F(Builder, OneAndTwoSidedWindings) {
  // Corner order is compared exactly. The back of t2 swaps the first two corners, while the back
  // of q2 keeps the first corner and walks round the other way; both reverse the winding, which is
  // what turns the face.
  const struct {
    const char *name;
    bool quad;
    int sides;
    std::vector<std::vector<std::array<float, 3>>> polys;  // lit front first, then the unlit back
  } cases[] = {
      {"t1", false, 1, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}},
      {"t2", false, 2, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}}},
      {"q1", true, 1, {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}},
      {"q2", true, 2, {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ObjectType *t = QZ3D_Define_Object_Begin(c.name);
    // White makes the red channel a plain reading of the light: 1 on the lit front, 0 on the back.
    QZ3D_Set_Color(1, 1, 1, 1);
    if (c.quad)
      QZ3D_Add_Quad(c.sides, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0);
    else
      QZ3D_Add_Triangle(c.sides, 0, 0, 0, 1, 0, 0, 0, 1, 0);
    QZ3D_Define_Object_End();
    Feedback fb = play_feedback(t->dlist);
    // Stops the test on a wrong count, since the loops below index the played polygons by the
    // expected ones.
    ASSERT_EQ(fb.polys.size(), c.polys.size());
    for (size_t p = 0; p < c.polys.size(); p++) {
      ASSERT_EQ(fb.polys[p].v.size(), c.polys[p].size());
      for (size_t k = 0; k < c.polys[p].size(); k++) {
        const auto &e = c.polys[p][k];
        EXPECT_VERTEX(fb.polys[p].v[k], e[0], e[1], e[2]);
        EXPECT_NEAR(fb.polys[p].v[k].r, p == 0 ? 1 : 0, 2e-3);  // back side's normal is -z
      }
    }
  }
}

// Shapes lie 2 units apart and are 1 wide, so each can be sampled at a pixel of its own after the
// whole mix has been drawn.
TEST_F(Builder, BatchesFollowTheKindOfShape) {
  ObjectType *t = QZ3D_Define_Object_Begin("mixed");
  QZ3D_Set_Color(1, 0, 0, 1);
  const struct {
    char shape;  // t triangle, q quad, c colour change
    float x;     // where the shape lies
    // The value expected in qz3dshape after the step: 1 while triangles are being added, 2 for
    // quads. The colour change follows a triangle and must leave 1 standing.
    int open_batch;
  } steps[] = {{'t', -8, 1}, {'t', -6, 1}, {'q', -4, 2}, {'q', -2, 2}, {'t', 0, 1}, {'c', 0, 1}, {'t', 2, 1}};
  for (const auto &s : steps) {
    if (s.shape == 't') QZ3D_Add_Triangle(1, s.x, 0, 0, s.x + 1, 0, 0, s.x, 1, 0);
    if (s.shape == 'q') QZ3D_Add_Quad(1, s.x, 0, 0, s.x + 1, 0, 0, s.x + 1, 1, 0, s.x, 1, 0);
    if (s.shape == 'c') QZ3D_Set_Color(0, 1, 0, 1);
    EXPECT_EQ(qz3dshape, s.open_batch) << s.shape << " at " << s.x;
  }
  QZ3D_Define_Object_End();
  // Ending the definition has to close the batch the last triangle left open as well as the
  // definition itself.
  EXPECT_EQ(qz3dshape, 0);
  EXPECT_EQ(qz_defobj_state, 0);
  render_ortho(t->dlist);
  // Starting a batch inside another one is a GL error, so an unbalanced switch between triangles
  // and quads would show here.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (const auto &s : steps) {
    if (s.shape == 'c') continue;
    // A quarter in from the corner is inside both shapes: for the triangle 0.25 + 0.25 is below 1,
    // its slanted edge.
    Rgb p = pixel_at(s.x + 0.25f, 0.25f);
    // The colour turns green after the triangle at 0, so just the one at 2 is green.
    bool green = s.x > 1;
    EXPECT_EQ(p.r, green ? 0 : 255) << s.shape << " at " << s.x;
    EXPECT_EQ(p.g, green ? 255 : 0) << s.shape << " at " << s.x;
    if (s.shape == 'q') {
      // At 0.75, 0.75 the sum is 1.5, beyond the slanted edge of a triangle, so red here proves
      // the quad's fourth corner was used.
      EXPECT_EQ(pixel_at(s.x + 0.75f, 0.75f).r, 255) << "quad corner at " << s.x;
    }
  }
}

// The first two triangles share one colour request and the third follows a new one, alpha
// included. The change must neither drop a triangle nor recolour those before it.
TEST_F(Builder, ColourChangeEmitsTheMaterialBetweenTriangles) {
  ObjectType *t = QZ3D_Define_Object_Begin("colours");
  QZ3D_Set_Color(1, 0, 0, 1);
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  QZ3D_Add_Triangle(1, 2, 0, 0, 3, 0, 0, 2, 1, 0);
  QZ3D_Set_Color(0, 1, 0, 0.5f);
  QZ3D_Add_Triangle(1, 4, 0, 0, 5, 0, 0, 4, 1, 0);
  QZ3D_Define_Object_End();
  Feedback fb = play_feedback(t->dlist);
  ASSERT_EQ(corner_counts(fb), (std::vector<size_t>{3, 3, 3}));
  EXPECT_COLOUR(fb.polys[0].v[0], 1, 0, 0, 1);
  EXPECT_COLOUR(fb.polys[1].v[0], 1, 0, 0, 1);
  EXPECT_COLOUR(fb.polys[2].v[0], 0, 1, 0, 0.5f);
}

TEST_F(Builder, ColourCarriesOverBetweenDefinitions) {
  ObjectType *first = QZ3D_Define_Object_Begin("first");
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  QZ3D_Set_Color(0, 0, 1, 1);  // after the last triangle: only the next definition shows it
  QZ3D_Define_Object_End();
  ObjectType *second = QZ3D_Define_Object_Begin("second");
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  QZ3D_Define_Object_End();
  // No colour was requested before this triangle, so it plays with all-zero colour; the blue set
  // after it must not reach back.
  EXPECT_COLOUR(play_feedback(first->dlist).polys.at(0).v[0], 0, 0, 0, 0);
  EXPECT_COLOUR(play_feedback(second->dlist).polys.at(0).v[0], 0, 0, 1, 1);
}

TEST_F(Builder, VerticesPassThroughScaleAndOffset) {
  // Scale is applied before offset: x = 1 becomes 1 * 2 + 1 = 3 and x = 2 becomes 5, while y = 1
  // becomes 2.
  QZ3D_Set_Scale(2);
  QZ3D_Set_Offset(1, 0, 0);
  ObjectType *a = QZ3D_Define_Object_Begin("a");
  QZ3D_Add_Triangle(1, 1, 1, 1, 2, 1, 1, 1, 2, 1);
  // Changes inside a definition build on the master values: the scale becomes 2 * 0.5 = 1 and the
  // offset (1, 0, -1), so the corner (1, 1, 1) lands on (2, 1, 0).
  QZ3D_Change_Object_Scale(0.5);
  QZ3D_Change_Object_Offset(0, 0, -1);
  QZ3D_Add_Triangle(1, 1, 1, 1, 2, 1, 1, 1, 2, 1);
  QZ3D_Define_Object_End();
  ObjectType *b = QZ3D_Define_Object_Begin("b");  // starts again from the master values
  QZ3D_Add_Triangle(1, 1, 1, 1, 2, 1, 1, 1, 2, 1);
  QZ3D_Define_Object_End();
  Feedback fa = play_feedback(a->dlist), fb = play_feedback(b->dlist);
  ASSERT_EQ(fa.polys.size(), 2u);
  EXPECT_VERTEX(fa.polys[0].v[0], 3, 2, 2);
  EXPECT_VERTEX(fa.polys[0].v[1], 5, 2, 2);
  EXPECT_VERTEX(fa.polys[1].v[0], 2, 1, 0);
  EXPECT_VERTEX(fa.polys[1].v[1], 3, 1, 0);
  ASSERT_EQ(fb.polys.size(), 1u);
  EXPECT_VERTEX(fb.polys[0].v[0], 3, 2, 2);
}

// ---- Degenerate triangles ----

TEST_F(Builder, DegenerateTriangleIsReportedAndDrawingGoesOn) {
  ObjectType *t = QZ3D_Define_Object_Begin("flat");
  std::string out = output_of([] {
    // The three points lie on one line, so the cross product of the edges is zero and gives no
    // normal.
    QZ3D_Add_Triangle(1, 0, 0, 0, 1, 1, 1, 2, 2, 2);
    QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  });
  QZ3D_Define_Object_End();
  EXPECT_EQ(out, "zero out vector!\n");
  // Two entries for two triangles: the flat one is reported, yet still goes into the list.
  EXPECT_EQ(play_feedback(t->dlist).filled.size(), 2u);
}

// ---- Definitions, transparency, errors ----

TEST_F(Builder, TransparencyFollowsAlphaSetInsideTheDefinition) {
  // Leaves alpha 0.5 as the current colour, so "inherits" shows that a carried-over alpha does not
  // mark a type; a request inside the definition does. The table also puts the limit between 0.98,
  // transparent, and 0.99, opaque.
  QZ3D_Set_Color(1, 1, 1, 0.5f);  // before any definition: nothing to mark
  const struct {
    const char *name;
    float alpha;  // negative: no colour request
    int transparent;
  } cases[] = {{"inherits", -1, 0}, {"opaque", 0.99f, 0}, {"glass", 0.98f, 1}, {"after", -1, 0}};
  for (const auto &c : cases) {
    ObjectType *t = QZ3D_Define_Object_Begin(c.name);
    if (c.alpha >= 0) QZ3D_Set_Color(1, 1, 1, c.alpha);
    QZ3D_Define_Object_End();
    EXPECT_EQ(t->transparent, c.transparent) << c.name;
    // Ending a definition leaves this pointer on the type just finished.
    EXPECT_EQ(qz3d_typpt, t);
  }
  // Instances copy the flag when they are made.
  ObjectType *late = QZ3D_Define_Object_Begin("late");
  // Made while the type is still opaque, so it keeps 0 and stays off the transparent list even
  // after the type's flag changes.
  ObjectInstance *before = add_object("before", "late");
  QZ3D_Set_Color(1, 1, 1, 0.5f);
  QZ3D_Define_Object_End();
  ObjectInstance *after = add_object("after", "late");
  EXPECT_EQ(late->transparent, 1);
  EXPECT_EQ(before->transparent, 0);
  ASSERT_NE(TransparentObjList, nullptr);
  EXPECT_EQ(TransparentObjList->obj, after);
  EXPECT_EQ(TransparentObjList->next, nullptr);
}

// A box defined on its own uses up a list number too, n + 1 here, which is why b gets n + 2.
TEST_F(Builder, DefinitionsTakeSuccessiveListNumbersNewestFirst) {
  int n = N_Types;
  ObjectType *a = QZ3D_Define_Object_Begin("a");
  QZ3D_Define_Object_End();
  QZ3D_Define_Box("box", 1, 1, 1, 1, 1, 1, 1);
  ObjectType *b = QZ3D_Define_Object_Begin("b");
  QZ3D_Define_Object_End();
  EXPECT_EQ(a->dlist, n);
  EXPECT_EQ(b->dlist, n + 2);
  EXPECT_EQ(N_Types, n + 3);
  EXPECT_EQ(ObjectTypeList, b);
  EXPECT_STREQ(ObjectTypeList->next->name, "box");
  EXPECT_EQ(ObjectTypeList->next->next, a);
  EXPECT_EQ(hash_access("a", Types_hashtable), a);
}

TEST_F(Builder, NestedOrDuplicateDefinitionStopsTheProgram) {
  QZ3D_Define_Object_Begin("outer");
  // The exit happens in the death test's child process, so in this process "outer" is still open
  // and has to be ended below.
  EXPECT_EXIT(TO_STDERR(QZ3D_Define_Object_Begin("inner")), testing::ExitedWithCode(1),
              "^Error:  QZ3D_Define_Object_Begin\\( inner \\) within another define.\n$");
  QZ3D_Define_Object_End();
  // With "outer" closed, the nesting check no longer applies and the duplicate name is what stops
  // the program.
  EXPECT_EXIT(TO_STDERR(QZ3D_Define_Object_Begin("outer")), testing::ExitedWithCode(1),
              "^Name 'outer' was already used.\n$");
  EXPECT_EXIT(TO_STDERR(QZ3D_Define_Sphere("outer", 2, 1, 8, 4, 1, 1, 1, 1)), testing::ExitedWithCode(1),
              "^Name 'outer' was already used.\n$");
}

TEST_F(Builder, VerboseLines) {
  // At 101 both the "Defining" line and the parameter line are printed; the lower levels further
  // down drop the first, then both.
  QZverbose = 101;
  std::string out = output_of([] {
    QZ3D_Define_Object_Begin("obj");
    QZ3D_Set_Color(0.5f, 0.25f, 1, 1);
    QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
    // A second triangle in the same colour must not print the rgb line again.
    QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
    QZ3D_Define_Object_End();
  });
  EXPECT_EQ(out, "Defining: 'obj'\nrgb = 0.5 0.25 1 1\n");
  const struct {
    std::function<void()> define;
    std::string lines;
  } cases[] = {
      {[] { QZ3D_Define_Sphere("s", 2, 1, 8, 4, 1, 0.5f, 0, 1); },
       "Defining sphere : 's'\nUsing hemi=2, 1.000000 0.500000 0.000000 1.000000\n"},
      {[] { QZ3D_Define_Cylinder("c", 1, 8, 2, 1, 0.5f, 0, 1); },
       "Defining cylinder : 'c'\nUsing 1.000000 0.500000 0.000000 1.000000\n"},
      {[] { QZ3D_Define_Disk("d", 1, 8, 1, 0.5f, 0, 1, 2, 1, 360, 0); },
       "Defining Disk: 'd'\n Define Disk r=1.000000 g=0.500000 b=0.000000 transp=1.000000\n"},
      {[] { QZ3D_Define_Disk_XY("dxy", 1, 8, 1, 0.5f, 0, 1, 2, 1, 360, 0); },
       "Defining Disk: 'dxy'\n Define Disk r=1.000000 g=0.500000 b=0.000000 transp=1.000000\n"},
      {[] { QZ3D_Define_Box("b", 1, 1, 1, 1, 0.5f, 0, 1); },
       "Defining box : 'b'\nBox using 1.000000 0.500000 0.000000 1.000000\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(output_of(c.define), c.lines);
  QZverbose = 3;  // parameter line only
  EXPECT_EQ(output_of([] { QZ3D_Define_Box("b3", 1, 1, 1, 1, 0.5f, 0, 1); }),
            "Box using 1.000000 0.500000 0.000000 1.000000\n");
  QZverbose = 0;
  EXPECT_EQ(output_of([] { QZ3D_Define_Box("b0", 1, 1, 1, 1, 0.5f, 0, 1); }), "");
}

// ---- Primitive definitions ----

TEST_F(Builder, PrimitiveOutsideADefinitionHasItsOwnList) {
  // Plants a colour unlike either box's, so that a box overwriting the builder's current colour
  // would be caught below.
  QZ3D_Set_Color(0.1f, 0.2f, 0.3f, 0.4f);
  qz3d_newcolor = 0;
  QZ3D_Define_Box("opaque", 2, 2, 2, 1, 0, 0, 0.99f);
  QZ3D_Define_Box("glassbox", 2, 2, 2, 1, 0, 0, 0.5f);
  ObjectType *opaque = static_cast<ObjectType *>(hash_access("opaque", Types_hashtable));
  ObjectType *glass = static_cast<ObjectType *>(hash_access("glassbox", Types_hashtable));
  EXPECT_EQ(opaque->transparent, 0);
  EXPECT_EQ(glass->transparent, 1);
  // No definition was begun in this test, so a box on its own must not have become the current
  // one.
  EXPECT_EQ(qz3d_typpt, nullptr);
  EXPECT_EQ(qz3d_newcolor, 0);
  EXPECT_EQ(qz3d_rgb[3], 0.4f);
  Feedback fb = play_feedback(opaque->dlist);
  EXPECT_EQ(fb.polys.size(), 6u);
  EXPECT_COLOUR(fb.polys[1].v[0], 1, 0, 0, 0.99f);  // the +z face, in the box's own colour
}

TEST_F(Builder, PrimitiveInsideADefinitionJoinsIt) {
  QZ3D_Set_Scale(3);  // meshes are not scaled
  ObjectType *outer = QZ3D_Define_Object_Begin("outer");
  QZ3D_Set_Color(0, 0, 1, 1);
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  QZ3D_Define_Box("inner", 2, 2, 2, 1, 0, 0, 1);
  // Joining the box closes the triangle batch but keeps the outer definition open for more shapes.
  EXPECT_EQ(qz3dshape, 0);
  EXPECT_EQ(qz_defobj_state, 1);
  QZ3D_Add_Triangle(1, 0, 0, 1, 1, 0, 1, 0, 1, 1);  // in front, still in the box's colour, scaled by 3
  QZ3D_Define_Object_End();
  EXPECT_EQ(qz3d_typpt, outer);

  Feedback fb = play_feedback(outer->dlist);
  // One triangle and the box's six faces; the final triangle is not counted on.
  ASSERT_GE(fb.polys.size(), 7u);
  EXPECT_EQ(corner_counts(fb)[0], 3u);
  EXPECT_COLOUR(fb.polys[0].v[0], 0, 0, 1, 1);
  // A box of size 2 reaches from -1 to 1; had the scale of 3 applied, this corner would be at -3.
  EXPECT_VERTEX(fb.polys[1].v[0], -1, -1, -1);
  EXPECT_VERTEX(fb.polys[1].v[2], 1, 1, -1);
  // The last triangle follows the box's quads with no state change in
  // between, which feedback here loses: look at the drawn pixels instead.
  render_ortho(outer->dlist);
  // The scaled triangle has its corners at (0, 0), (3, 0) and (0, 3), and 1.5 + 1.2 = 2.7 is below
  // 3.
  Rgb last = pixel_at(1.5f, 1.2f);  // inside the scaled triangle, outside the box
  EXPECT_EQ(last.r, 255);
  EXPECT_EQ(last.b, 0);
  ObjectType *inner = static_cast<ObjectType *>(hash_access("inner", Types_hashtable));
  ASSERT_NE(inner, nullptr);
  // The joined box still gets a name and a list number of its own, but that list stays empty
  // because its faces went into the outer one.
  EXPECT_EQ(inner->dlist, outer->dlist + 1);
  EXPECT_TRUE(play_feedback(inner->dlist).polys.empty());
}

// ---- The scene's total of mesh triangles ----

// Ten cylinders at the most one mesh may have, a million triangles each, fill
// the scene's total: later meshes are cut short with a line, also inside an
// open definition, until a removed definition gives its triangles back.
TEST_F(Builder, MeshesShareOneTotalForTheScene) {
  auto type = [](const char *name) { return static_cast<ObjectType *>(hash_access(name, Types_hashtable)); };
  auto triangles = [&](const char *name) { return feedback_polygons(GLuint(type(name)->dlist)).size(); };
  // At 250000 slices each cylinder has 4 triangles per slice, a million in all. The empty output
  // shows that the tenth, which reaches the total exactly, is still accepted whole.
  EXPECT_EQ(output_of([] {
              for (int i = 0; i < 10; i++)
                QZ3D_Define_Cylinder(("big" + std::to_string(i)).c_str(), 1, 250000, 1, 1, 1, 1, 1);
            }),
            "");
  const struct {
    const char *what;
    std::function<void()> define;
    const char *output;
  } full[] = {
      {"sphere", [] { QZ3D_Define_Sphere("late_ball", 1, 1, 4, 1, 1, 1, 1, 1); },
       "Warning: sphere mesh cut off at 0 triangles: the scene's meshes reached their total of 10000000.\n"},
      {"cylinder", [] { QZ3D_Define_Cylinder("late_post", 1, 8, 1, 1, 1, 1, 1); },
       "Warning: cylinder nslices count 8 lowered to 0: the scene's meshes reached their total of 10000000 "
       "triangles.\n"},
      {"disk in a definition",
       [] {
         QZ3D_Define_Object_Begin("late_shape");
         QZ3D_Define_Disk("late_ring", 1, 8, 1, 1, 1, 1, 1, 1, 360, 90);
         QZ3D_Define_Object_End();
       },
       "Warning: disk nsegs count 8 lowered to 0: the scene's meshes reached their total of 10000000 "
       "triangles.\n"},
  };
  for (const auto &c : full) EXPECT_EQ(output_of(c.define), c.output) << c.what;
  // The type is looked up and its list played, so a mesh cut to nothing must still have been
  // registered under its name.
  EXPECT_EQ(triangles("late_ball"), 0u);
  EXPECT_EQ(triangles("late_post"), 0u);

  // The removal goes through the event queue, which is run until empty before the next mesh is
  // defined; until then the total would still be full.
  QZ3D_RemoveDefinition(0, 0, "big0");
  while (EventList) RealizeMotion();
  EXPECT_EQ(output_of([] { QZ3D_Define_Sphere("ball", 1, 1, 4, 1, 1, 1, 1, 1); }), "");
  // The same arguments as "late_ball", which got 0 triangles while the total was used up.
  EXPECT_EQ(triangles("ball"), 8u);
}
