/*
 * Checks the script tags that make text: def_text, text, put_text and time_display. A test feeds a
 * script to the reader, compares the messages it printed, then finds the resulting types and
 * instances by name and checks their fields and the strokes in their lists. Time displays are
 * followed one step further, from the tick they queue to the text shown once that tick is
 * realized. Scripts that end the program run inside death-test assertions, so the test itself goes
 * on.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "scene/scene.h"
#include "script/script_test_support.h"
#include "support/scene_frames.h"
#include "text/text.h"
#include "text_test_support.h"
#include "timeline/timeline.h"

namespace {

// The first queued tick, or the first one of display.
Event *queued_tick(const ObjectInstance *display = nullptr) {
  // The event stays in the queue, so the pointer is good for reading its fields before anything is
  // realized. The result is null when no tick matches, which callers assert against first.
  for (Event *e = EventList; e; e = e->next)
    if (e->kind == QZ_TimeDisplayEvent && (!display || e->obj == display)) return e;
  return nullptr;
}

}  // namespace

TEST(TextTags, DefTextDefinesAShapeWithItsAttributesAndOffsets) {
  open_test_window();
  std::string out = read_script("<def_text name=title r=1 g=0 b=0 scale=2 thickness=3 xoffset=3>AI</def_text>");
  EXPECT_EQ(messages(out), "");
  ObjectType *title = type_named("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(QZ_Xoffset, 0.0f) << "offsets apply to this text only";
  // The strokes to compare with are drawn at the current offsets, so the tag's offset is set by
  // hand for the comparison and cleared again afterwards.
  QZ_Xoffset = 3;
  EXPECT_TRUE(shows(title->dlist, "AI", 2));
  QZ_Xoffset = 0;
  Feedback fb = play_feedback(static_cast<GLuint>(title->dlist), FbLight{{0, 0, 1}, false}, 100);
  ASSERT_FALSE(fb.lines.empty());
  EXPECT_COLOUR(fb.lines[0].v[0], 1, 0, 0, 1);
  float width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 3.0f);

  // The attribute kind names the shape just as name does, and a missing scale counts as 1.
  read_script("<def_text kind=other yoffset=-2>B</def_text>");
  EXPECT_EQ(QZ_Yoffset, 0.0f);
  QZ_Yoffset = -2;
  EXPECT_TRUE(shows(type_named("other")->dlist, "B", 1));
}

TEST(TextTags, DefTextWithoutANameIsCalledTextAndASecondOneIsADuplicate) {
  open_test_window();
  read_script("<def_text>Hi</def_text>");
  ASSERT_NE(type_named("text"), nullptr);
  EXPECT_TRUE(shows(type_named("text")->dlist, "Hi", 1));
  // The program's main picks the threadsafe death-test style, so the child runs this test again
  // from the top and defines its own first 'text' before it reaches the duplicate.
  EXPECT_EXIT(TO_STDERR(ReadObjectGeometries(script_stream("<def_text>Hi</def_text>"))), testing::ExitedWithCode(1),
              "Name 'text' was already used.\n");
}

TEST(TextTags, DefTextNamesAreKeptTo399Characters) {
  open_test_window();
  // Of the 450 characters the first 399 are kept and the other 51 dropped with a warning; the
  // shape is still defined, under the shortened name.
  std::string out = read_script("<def_text name=" + std::string(450, 'n') + ">x</def_text>");
  EXPECT_NE(out.find("Warning: def_text name longer than 399 characters"), std::string::npos) << out;
  EXPECT_NE(type_named(std::string(399, 'n').c_str()), nullptr);
}

TEST(TextTags, TextPlacesACaptionThatMayFaceTheCamera) {
  open_test_window();
  // The second tag shows two liberties of the reader: nameX is taken as name, and the quotes
  // around the value are removed. Without face=camera an instance gets face 0, with it 2.
  read_script("<text name=label1 x=1 y=20 z=3 xang=10 yang=20 zang=30 face=camera>Harbour</text>"
              "<text nameX=\"label2\" scale=2>Sea</text>");
  ObjectInstance *label = instance("label1");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->dlist, type_named("permtext0")->dlist);
  EXPECT_EQ(label->face, 2);
  EXPECT_EQ(label->y, 20);
  EXPECT_EQ(label->zrot, 30);
  EXPECT_TRUE(shows(caption_list(label), "Harbour"));
  ASSERT_NE(instance("label2"), nullptr);
  EXPECT_EQ(instance("label2")->face, 0);
  EXPECT_TRUE(shows(caption_list(instance("label2")), "Sea", 2));
}

TEST(TextTags, PutTextNamesItsInstanceLikeItsShape) {
  open_test_window();
  // put_text has no name attribute, so its instance takes the generated name of its type. A text
  // tag without a name does the same, and it draws from the same counter, which is why the third
  // caption is permtext2.
  read_script("<put_text x=5 face=camera>one</put_text><text>two</text><put_text>three</put_text>");
  for (const char *name : {"permtext0", "permtext1", "permtext2"}) {
    ASSERT_NE(instance(name), nullptr) << name;
    EXPECT_EQ(instance(name)->dlist, type_named(name)->dlist) << name;
  }
  EXPECT_EQ(instance("permtext0")->x, 5);
  EXPECT_EQ(instance("permtext0")->face, 2);
  EXPECT_TRUE(shows(caption_list(instance("permtext2")), "three"));
}

TEST(TextTags, TimeDisplayPlacesAClockAndQueuesItsTick) {
  open_test_window();
  InputStream *s = script_stream(
      "<time_display name=clock x=-50 y=40 z=0 scale=2 thickness=3 r=1 g=0 b=0.5 dt=0.5 tscale=60 kind=1 "
      "face=camera/><time_display kind=4/>");
  // Any value other than the stream's starting one will do here; it lets the check below notice a
  // tag that moves the reading clock.
  s->readtime = 3;
  std::string out = read_pass(s).output;
  EXPECT_EQ(messages(out), "");
  EXPECT_EQ(s->readtime, 3) << "text tags leave the reading clock alone";
  ObjectInstance *clock = instance("clock");
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->dlist, type_named("TimeDisplay0")->dlist);
  EXPECT_EQ(clock->x, -50);
  // face=camera is accepted on a time display without a message but has no effect, unlike on text
  // and put_text.
  EXPECT_EQ(clock->face, 0);
  EXPECT_EQ(clock->tdisp->tscale, 60);
  // Until its first tick is realized the display shows the placeholder T=0, whatever its kind;
  // this one has kind 1, which would give 00:00:00.
  EXPECT_TRUE(shows(clock->dlist, "T=0", 2));
  ASSERT_NE(instance("TimeDisplay1"), nullptr) << "a display without a name is named like its shape";

  // Both displays have queued a tick, and the one placed first comes first. The tick carries what
  // a refresh needs: its length is dt, p1 and p3 hold red and blue, p4 the scale, p5 the thickness
  // and p6 the kind.
  Event *tick = queued_tick();
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->obj, clock);
  EXPECT_EQ(tick->end - tick->start, 0.5);
  EXPECT_EQ(tick->p1, 1);
  EXPECT_EQ(tick->p3, 0.5f);
  EXPECT_EQ(tick->p4, 2);
  EXPECT_EQ(tick->p5, 3);
  EXPECT_EQ(tick->p6, 1);
  // 61 seconds at tscale 60 are 3660 shown seconds, which kind 1 writes as 01:01:00.
  Tnow = 61;
  realize_due();
  EXPECT_TRUE(shows(clock->dlist, "01:01:00", 2));
}

// Every case names its own shapes and instances: a name used twice would end
// the program.
TEST(TextTags, BadValuesAndUnknownNamesAreReportedAndReadingGoesOn) {
  open_test_window();
  struct Case {
    std::string script, message;
  };
  // A bad number gives one message naming the attribute and the tag, while an unknown attribute
  // gives two, since its name and its value are reported as separate words. Quotes differ by tag:
  // text strips them, so zang is reported as zz, but put_text keeps them, so even r="1" is a bad
  // value there. The put_text cases need no names of their own, as theirs are generated.
  const Case cases[] = {
      {"<def_text name=a0 r=zz>A</def_text>", "Error: Bad r value in def_text 'zz'\n"},
      {"<def_text name=a1 g=zz>A</def_text>", "Error: Bad g value in def_text 'zz'\n"},
      {"<def_text name=a2 b=zz>A</def_text>", "Error: Bad b value in def_text 'zz'\n"},
      {"<def_text name=a3 scale=zz>A</def_text>", "Error: Bad scale value in def_text 'zz'\n"},
      {"<def_text name=a4 thickness=zz>A</def_text>", "Error: Bad thickness value in def_text 'zz'\n"},
      {"<def_text name=a5 xoffset=zz>A</def_text>", "Error: Bad Xoffset value in def_text 'zz'\n"},
      {"<def_text name=a6 yoffset=zz>A</def_text>", "Error: Bad Yoffset value in def_text 'zz'\n"},
      {"<def_text name=a7 x=1>A</def_text>", "Unexpected value in 'def_text' tag, 'x'\n"
                                              "Unexpected value in 'def_text' tag, '1'\n"},
      {"<text name=l0 r=zz>X</text>", "Error: Bad r value in text 'zz'\n"},
      {"<text name=l1 thickness=zz>X</text>", "Error: Bad thickness value in text 'zz'\n"},
      {"<text name=l2 z=zz>X</text>", "Error: Bad z value in text 'zz'\n"},
      {"<text name=l3 xang=zz>X</text>", "Error: Bad xang value in text 'zz'\n"},
      {"<text name=l4 zang=\"zz\">X</text>", "Error: Bad zang value in text 'zz'\n"},
      {"<text name=l5 dt=1>X</text>", "Unexpected value in 'text' tag, 'dt'\n"
                                       "Unexpected value in 'text' tag, '1'\n"},
      {"<put_text yang=zz>A</put_text>", "Error: Bad yang value in put_text 'zz'\n"},
      {"<put_text r=\"1\">A</put_text>", "Error: Bad r value in put_text '\"1\"'\n"},
      {"<put_text name=a>A</put_text>", "Unexpected value in 'put_text' tag, 'name'\n"
                                         "Unexpected value in 'put_text' tag, 'a'\n"},
      {"<time_display name=c0 kind=zz/>", "Error: Bad kind value in time_display 'zz'\n"},
      {"<time_display name=c1 dt=zz/>", "Error: Bad dt value in time_display 'zz'\n"},
      {"<time_display name=c2 tscale=zz/>", "Error: Bad tscale value in time_display 'zz'\n"},
      {"<time_display name=c3 y=zz/>", "Error: Bad y value in time_display 'zz'\n"},
      {"<time_display name=c4 T1=0/>", "Unexpected value in 'time_display' tag, 'T1'\n"
                                        "Unexpected value in 'time_display' tag, '0'\n"},
  };
  int k = 0;
  for (const Case &c : cases) {
    // The sphere follows the faulty tag in the same script, so finding its type shows that the
    // reader got past the tag and stayed in step.
    std::string after = "after" + std::to_string(k++);
    EXPECT_EQ(messages(read_script(c.script + "<def_sphere name=" + after + " />")), c.message) << c.script;
    EXPECT_NE(type_named(after.c_str()), nullptr) << "reading goes on after " << c.script;
  }
  // The display was still placed and its tick queued despite the bad kind, so the value that was
  // used can be read from the tick.
  ObjectInstance *clock = instance("c0");
  ASSERT_NE(clock, nullptr);
  Event *tick = queued_tick(clock);
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->p6, 0) << "a kind that does not convert stays 0";
}

// A bad value is reported before the shape is made, so a name used twice
// still gets its message first.
TEST(TextTags, BadValueInADuplicateTextIsReportedBeforeTheProgramEnds) {
  open_test_window();
  read_script("<def_text name=a>A</def_text>");
  // The pattern holds both messages in order: the value is converted while the attributes are
  // read, and the name is checked when the type is made after that.
  EXPECT_EXIT(TO_STDERR(ReadObjectGeometries(script_stream("<def_text name=a r=zz>A</def_text>"))),
              testing::ExitedWithCode(1), "Error: Bad r value in def_text 'zz'\nName 'a' was already used.\n");
}

TEST(TextTags, ABlockWithoutItsClosingTagEndsTheProgram) {
  open_test_window();
  struct Case {
    const char *script, *message;
  };
  // The messages are regular expressions, so the parentheses printed around the found tag are
  // escaped. An empty message marks the case that must not end the program.
  const Case cases[] = {
      {"<def_text name=a>A</text>", "Error: unexpected closing tag \\(/text\\) not '/def_text'.\n"},
      {"<text name=a>A<nop/>", "Error: unexpected closing tag \\(nop/\\) not '/text'.\n"},
      {"<put_text>A</put_textX>", ""},
      {"<put_text>A</text>", "Error: unexpected closing tag \\(/text\\) not '/put_text'.\n"},
  };
  for (const Case &c : cases) {
    // This case has to run in the test's own process, because a death-test assertion would fail on
    // a script that reads to its end.
    if (!*c.message) {
      EXPECT_EQ(messages(read_script(c.script)), "") << "the closing tag only has to begin with /put_text";
      continue;
    }
    EXPECT_EXIT(TO_STDERR(ReadObjectGeometries(script_stream(c.script))), testing::ExitedWithCode(1), c.message)
        << c.script;
  }
}

// The tag begins with the word time, and the reader accepts some names by their beginning alone,
// as with nameX and /put_textX. A display taken for a time request would leave no instance behind.
TEST(TextTags, TimeDisplayIsNotTakenForATimeRequest) {
  open_test_window();
  EXPECT_EQ(messages(read_script("<time_display name=c/>")), "");
  EXPECT_NE(instance("c"), nullptr);
}

TEST(TextTags, ADefinitionPlacingAWaitingCaptionGetsItsListBeforeTheNextFrame) {
  open_test_window();
  // The outer definition refers to the caption's shape by kind, so its list calls the caption's
  // list. GL silently skips a call to a list that does not exist, and the text would be missing
  // from outer.
  std::string out = read_script("<text name=label x=0 y=0 z=0>I</text>\n"
                                "<def_obj>outer\n<inst_obj name=c kind=permtext0 x=20 y=0 z=0/>\n</def_obj>\n");
  EXPECT_EQ(messages(out), "");
  ObjectInstance *label = instance("label");
  EXPECT_TRUE(text_list_waiting(label->dlist));
  // No frame has been drawn yet, and a caption that is merely placed would go on waiting through
  // its first one. Being used inside a definition makes its list due at once.
  compile_due_text_lists();  // as the next frame begins
  EXPECT_FALSE(text_list_waiting(label->dlist));
  // Three strokes of two points each give 6, reached through the call from outer's list into the
  // caption's.
  EXPECT_EQ(line_points(static_cast<GLuint>(type_named("outer")->dlist)).size(), 6u) << "the three strokes of I";
}
