/*
 * Checks text from the call that makes it to the pixels or lines it draws. Defined text becomes a
 * type with a compiled display list, while a placed caption gets a generated type whose list
 * number waits: one frame draws its strokes directly and the next compiles the list. A time
 * display is an instance whose list is filled again as its ticks are realized, so those tests set
 * Tnow and then realize what is due. The drawn result is read back through GL feedback, GL state
 * or window pixels.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "scene/scene.h"
#include "support/scene_frames.h"
#include "support/support.h"
#include "text/text.h"
#include "text_test_support.h"
#include "timeline/timeline.h"

// ======================================================================
// Text shapes and captions
// ======================================================================

TEST(TextObjects, DefinedTextIsAnOpaqueTypeDrawnInItsEmissionColour) {
  open_test_window();
  // A new type takes the current N_Types as its display list number, so the number has to be read
  // before the call.
  int list = N_Types;
  QZ3D_Def_Text("title", 0.25f, 0.5f, 0.75f, 2, 3, "Hi");
  ObjectType *t = type_named("title");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dlist, list);
  EXPECT_EQ(N_Types, list + 1);
  EXPECT_EQ(t->transparent, 0);
  EXPECT_EQ(ObjectTypeList, t);
  EXPECT_EQ(ObjectList, nullptr);
  // Text with a name of its own leaves the counter for generated names alone, so the first caption
  // placed later is still permtext0.
  EXPECT_EQ(text_id, 0);

  EXPECT_TRUE(shows(list, "Hi", 2));
  // Lit by a light that is off, a line shows its emission alone.
  Feedback fb = play_feedback(list, FbLight{{0, 0, 1}, false}, 100);
  ASSERT_FALSE(fb.lines.empty());
  EXPECT_COLOUR(fb.lines[0].v[0], 0.25f, 0.5f, 0.75f, 1.0f);
  float width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 3.0f);
  float emission[4];
  glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
  // The list ends with black emission; otherwise lit shapes drawn after the text would glow in its
  // colour.
  EXPECT_EQ(emission[0] + emission[1] + emission[2], 0.0f) << "front emission is left black";
}

TEST(TextObjects, DefinedTextInsideADefinitionEndsTheProgram) {
  open_test_window();
  QZ3D_Define_Object_Begin("outer");
  EXPECT_EXIT(TO_STDERR(QZ3D_Def_Text("t", 1, 1, 1, 1, 1, "x")), testing::ExitedWithCode(1),
              "^Error:  <def_text> within another define.\n$");
}

TEST(TextObjects, PlacedCaptionsGetGeneratedTypesAndScaledPositions) {
  open_test_window();
  // The scale multiplies the position and leaves the angles alone: (1, 2, 3) becomes (2, 4, 6),
  // while 10, 20 and 30 stay as given.
  qz3d_mscale = 2;
  bgnfg_state = 0;
  ObjectInstance *label = QZ3D_Put_Text("label", 1, 0, 0, 1, 1, 1, 2, 3, 10, 20, 30, "Hello");
  ASSERT_NE(type_named("permtext0"), nullptr);
  EXPECT_EQ(instance("label"), label);
  EXPECT_TRUE(on_list(label));
  EXPECT_EQ(label->dlist, type_named("permtext0")->dlist);
  EXPECT_EQ(label->x, 2);
  EXPECT_EQ(label->y, 4);
  EXPECT_EQ(label->z, 6);
  EXPECT_EQ(label->xrot, 10);
  EXPECT_EQ(label->yrot, 20);
  EXPECT_EQ(label->zrot, 30);
  EXPECT_EQ(label->face, 0);
  EXPECT_EQ(label->bgnfg, 0);
  EXPECT_EQ(label->tdisp, nullptr);
  EXPECT_TRUE(shows(caption_list(label), "Hello"));

  QZ3D_Put_Text("second", 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, "x");
  EXPECT_NE(type_named("permtext1"), nullptr);
  // Captions and time displays draw their numbers from one counter, text_id, so after permtext0
  // and permtext1 the clock is TimeDisplay2 and the counter stands at 3.
  ObjectInstance *clock = clock_display(1, 0);
  EXPECT_EQ(clock->dlist, type_named("TimeDisplay2")->dlist);
  EXPECT_EQ(text_id, 3);
}

// GL allows neither a list begun inside another nor a new list inside an open glBegin. So the
// caption's strokes go straight into the outer list, after the open triangle batch is closed, and
// its own number never becomes a list. The outer list then holds one triangle and the three
// strokes of I.
TEST(TextObjects, ACaptionInsideADefinitionJoinsItsGeometry) {
  open_test_window();
  ObjectType *outer = QZ3D_Define_Object_Begin("outer");
  QZ3D_Set_Color(1, 0, 0, 1);
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);  // leaves the triangle batch open
  ObjectInstance *caption = QZ3D_Put_Text("caption", 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, "I");
  QZ3D_Define_Object_End();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(glIsList(static_cast<GLuint>(caption->dlist)), GL_FALSE);

  Feedback fb = play_feedback(static_cast<GLuint>(outer->dlist), {}, 10);
  EXPECT_EQ(fb.filled.size(), 1u);
  EXPECT_EQ(fb.lines.size(), 3u);
}

// The counter does not step past a name the script or program has already used; the clash is
// fatal, as for a name given twice.
TEST(TextObjects, AGeneratedNameAlreadyTakenEndsTheProgram) {
  open_test_window();
  define_type("permtext0");
  EXPECT_EXIT(TO_STDERR(QZ3D_Put_Text("p", 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, "x")), testing::ExitedWithCode(1),
              "^Name 'permtext0' was already used.\n$");
}

// ======================================================================
// Captions waiting for their list
// ======================================================================

namespace {

std::vector<unsigned char> window_pixels() {
  // A row is 800 * 3 = 2400 bytes, a multiple of GL's default pack alignment of 4, so no padding
  // is written and the buffer fits exactly.
  std::vector<unsigned char> p(800 * 500 * 3);
  glReadPixels(0, 0, 800, 500, GL_RGB, GL_UNSIGNED_BYTE, p.data());
  return p;
}

bool has_list(const ObjectInstance *i) { return glIsList(static_cast<GLuint>(i->dlist)) == GL_TRUE; }

// A frame begun from the same material and line width every time: a frame
// otherwise starts from whatever the previous one's last instance left.
void frame_from_the_start_state() {
  // These are GL's own defaults for diffuse colour, emission and line width.
  const float grey[4] = {0.8f, 0.8f, 0.8f, 1}, none[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, grey);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
  glLineWidth(1);
  QZ_DrawFrame();
}

}  // namespace

TEST(WaitingCaptions, TheFirstFrameDrawsTheStrokesAndTheNextTheirListPixelForPixel) {
  open_test_window();
  CameraPosition = {0, 0, 100, 0, 0, 0, 1, 45.0f, 1.0f, 1000.0f};
  CameraLenseChanged = 1;
  QZ_DrawFrame();  // the background's clear colour is set by a frame
  // A shape drawn after each caption shows the state the caption leaves.
  define_type("shape");
  QZ3D_Instantiate_Object("tri", "shape", 5, -10, 0, 0, 0, 0);
  ObjectInstance *scene = QZ3D_Put_Text("scene", 0, 1, 0, 2, 3, -30, 0, 0, 0, 0, 20, "Hello");
  // The state is copied into an instance when it is placed, so this affects the overlay and not
  // the scene caption above.
  bgnfg_state = 0;
  ObjectInstance *overlay = QZ3D_Put_Text("overlay", 1, 1, 0, 1, 2, 40, -70, 0, 0, 0, 0, "Sea");
  EXPECT_FALSE(has_list(scene));
  EXPECT_FALSE(has_list(overlay));

  // Two frames are needed: the first draws the strokes and leaves the caption waiting, the second
  // compiles its list and draws from that. Both must start from the same GL state, or the pictures
  // could differ for reasons other than the text.
  frame_from_the_start_state();
  std::vector<unsigned char> first = window_pixels();
  EXPECT_FALSE(has_list(scene)) << "the first frame compiles nothing";
  EXPECT_TRUE(text_list_waiting(scene->dlist));
  frame_from_the_start_state();
  EXPECT_TRUE(has_list(scene));
  EXPECT_TRUE(has_list(overlay));
  EXPECT_FALSE(text_list_waiting(scene->dlist));
  EXPECT_FALSE(text_list_waiting(overlay->dlist));
  EXPECT_TRUE(shows(static_cast<GLuint>(overlay->dlist), "Sea"));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  std::vector<unsigned char> second = window_pixels();
  // The counts show that both captions really are in the picture; two empty frames would also
  // compare equal. The bytes are promoted to int, so adding 50 cannot wrap.
  int green = 0, yellow = 0;
  for (size_t k = 0; k < first.size(); k += 3) {
    green += first[k + 1] > first[k] + 50 && first[k + 1] > first[k + 2] + 50;
    yellow += first[k] > 200 && first[k + 1] > 200 && first[k + 2] < 50;
  }
  EXPECT_GT(green, 100);
  EXPECT_GT(yellow, 50);
  EXPECT_TRUE(first == second) << "the list draws what the strokes drew";
}

TEST(WaitingCaptions, AReleasedCaptionTypeNeverGetsItsList) {
  open_test_window();
  ObjectInstance *caption = QZ3D_Put_Text("caption", 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, "x");
  // The number is copied now, so the checks after the removal need not go through the instance.
  // One frame has already passed, so without the removal the next would compile the list.
  const int list = caption->dlist;
  QZ_DrawFrame();
  QZ3D_RemoveDefinition(0, 0, "permtext0");
  realize_due();
  QZ_DrawFrame();
  EXPECT_FALSE(text_list_waiting(list));
  EXPECT_EQ(glIsList(static_cast<GLuint>(list)), GL_FALSE);
}

// ======================================================================
// Time displays
// ======================================================================

TEST(TimeDisplay, FormatsTheScaledTime) {
  // Format and time are both cut to whole numbers towards zero: 1.9 picks format 1, and -3.7 shows
  // -3. Format 1 gives hours, minutes and seconds, with hours running past 24: 93784 is 26:03:04.
  // Format 4 gives days, hours and minutes and drops the seconds, so the same time is 1:02:03. A
  // format outside 0 to 4, or NAN, gives empty text, and a time too large for an int stops at
  // 2147483647.
  struct Case {
    float format, h;
    const char *text;
  };
  const Case cases[] = {
      {0, 93784, "93784"},    {1, 93784, "26:03:04"}, {2, 93784, "T=93784"}, {3, 93784, "T=93784"},
      {4, 93784, "1:02:03"},  {1, 3723.4f, "01:02:03"}, {1, 3725, "01:02:05"}, {4, 90061, "1:01:01"},
      {0, 12.9f, "12"},       {2, 12.9f, "T=12"},     {1.9f, 59, "00:00:59"}, {4, 0, "0:00:00"},
      {5, 12, ""},            {-1, 12, ""},           {NAN, 12, ""},          {0, 1e12f, "2147483647"},
      {0, -3.7f, "-3"},
  };
  for (const Case &c : cases) EXPECT_EQ(time_display_text(c.format, c.h), c.text) << c.format << " " << c.h;
}

TEST(TimeDisplay, RefreshShowsTheClockScaledAndCapped) {
  open_test_window();
  struct Case {
    int kind;
    float tscale;
    double now;
    float limit;
    const char *text;
  };
  // The clock is multiplied by tscale before it is cut: 2.75 * 10 is 27.5 and shows 27. The last
  // two cases check the limit: 500 is held at 100, while 50 passes unchanged.
  const Case cases[] = {
      {0, 10, 2.75, 8999999488.0f, "27"},   {2, 10, 2.75, 8999999488.0f, "T=27"},
      {1, 1, 3725, 8999999488.0f, "01:02:05"}, {4, 1, 90061, 8999999488.0f, "1:01:01"},
      {0, 1, 500, 100, "100"},  {0, 1, 50, 100, "50"},
  };
  for (const Case &c : cases) {
    Tnow = c.now;
    QZ_Tdisp_limit = c.limit;
    // text_id grows with every display, so it gives each case an instance name not used before.
    ObjectInstance *d = QZ3D_Display_Time(("d" + std::to_string(text_id)).c_str(), 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                                          0, 1, c.tscale, c.kind);
    RealizeMotion();
    EXPECT_TRUE(shows(d->dlist, c.text)) << c.text;
    // Tnow goes backwards between some cases, from 90061 to 500 for one, so ticks of an earlier
    // display must not stay queued.
    timeline_reset();
  }
}

TEST(TimeDisplay, RefreshColoursTheTextDiffuseAndEmissive) {
  open_test_window();
  ObjectInstance *clock = QZ3D_Display_Time("clock", 0.25f, 0.5f, 0.75f, 1, 4, 0, 0, 0, 0, 0, 0, 1, 1, 0);
  realize_due();
  // A white light along the normal adds the diffuse colour once more.
  Feedback fb = play_feedback(static_cast<GLuint>(clock->dlist), FbLight{{0, 0, 1}, true}, 100);
  ASSERT_FALSE(fb.lines.empty());
  // Emission and diffuse are the same colour and add up: 0.25 and 0.5 double to 0.5 and 1, and
  // 0.75 would give 1.5 but is clamped to 1.
  EXPECT_COLOUR(fb.lines[0].v[0], 0.5f, 1.0f, 1.0f, 1.0f);
  float width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 4.0f);
}

TEST(TimeDisplay, InsideADefinitionItLeavesTheDefinitionWhole) {
  open_test_window();
  ObjectType *outer = QZ3D_Define_Object_Begin("outer");
  QZ3D_Set_Color(1, 0, 0, 1);
  QZ3D_Add_Triangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  // The clock is placed between two triangles of an open definition. Both must still reach the
  // outer list, and the clock's own list is filled later, by its tick.
  ObjectInstance *clock = clock_display(1, 2);
  QZ3D_Add_Triangle(1, 0, 0, 0, -1, 0, 0, 0, -1, 0);
  QZ3D_Define_Object_End();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(feedback_polygons(static_cast<GLuint>(outer->dlist)).size(), 2u);
  Tnow = 3;
  realize_due();
  EXPECT_TRUE(shows(clock->dlist, "T=3"));
}

TEST(MakeTdisp, WritesAtLeastTwoDigits) {
  struct Case {
    int n;
    const char *text;
  };
  const Case cases[] = {{0, "00"}, {7, "07"}, {42, "42"}, {123, "123"}, {-3, "-3"}};
  for (const Case &c : cases) {
    char buf[16];
    EXPECT_EQ(QZ_make_tdisp(c.n, buf, sizeof buf), static_cast<int>(strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  // The result is cut to fit with its terminator: two bytes hold the "0" of "05" and the final
  // zero.
  char small[2];
  QZ_make_tdisp(5, small, sizeof small);
  EXPECT_STREQ(small, "0");
}
