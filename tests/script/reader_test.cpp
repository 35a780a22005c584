#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app.h"
#include "gl_feedback.h"
#include "kpx_encoder.h"
#include "scene/scene.h"
#include "script/script.h"
#include "script_test_support.h"
#include "socket_client.h"

namespace {

std::string many_unknown_tags(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += "<x/>\n";
  return text;
}

// Type names on ObjectTypeList, oldest first.
std::string definition_order() {
  std::string names;
  for (ObjectType *t = ObjectTypeList; t; t = t->next) names = std::string(t->name) + " " + names;
  return names;
}

}  // namespace

TEST(ReadPass, ReadtimeMovesHalfwayOrDropsBack) {
  InputStream s;
  const struct { float t, want; } steps[] = {{10, 5}, {20, 12.5f}, {3, 3}, {3, 3}, {7, 5}};
  for (const auto &step : steps) {
    update_readtime(&s, step.t);
    EXPECT_FLOAT_EQ(s.readtime, step.want) << "after t=" << step.t;
  }
}

TEST(ReadPass, TagsPerPassShrinkWithTheLead) {
  Tnow = 10;
  const std::string text = many_unknown_tags(600);
  const struct {
    float lead;
    int tags;
  } rows[] = {{26, 1},          {0.81f * 25, 4},  {0.66f * 25, 6},   {0.33f * 25, 10},  {0.27f * 25, 18},
              {0.19f * 25, 34}, {0.09f * 25, 66}, {0.05f * 25, 130}, {0.03f * 25, 258}, {0, 514}};
  for (const auto &row : rows) {
    InputStream *s = script_stream(text);
    s->readtime = static_cast<float>(Tnow) + row.lead;
    PassResult r = read_pass(s);
    EXPECT_EQ(r.answer, 1) << "lead " << row.lead;
    EXPECT_EQ(count_lines_with(r.output, "Error2: Reading line 'x/'\n"), row.tags) << "lead " << row.lead;
  }
}

TEST(ReadPass, StoppedPassResumesWithTheNextTag) {
  Tnow = 10;
  InputStream *s = script_stream("<def_sphere name=a /><def_sphere name=b /><def_sphere name=c />");
  s->readtime = 100;
  EXPECT_EQ(read_pass(s).answer, 1);
  EXPECT_EQ(definition_order(), "a ");
  EXPECT_EQ(read_pass(s).answer, 1);
  EXPECT_EQ(definition_order(), "a b ");
  PassResult last = read_pass(s);
  EXPECT_EQ(last.answer, 0);
  EXPECT_EQ(definition_order(), "a b c ");
  EXPECT_EQ(s->fp, nullptr);
  EXPECT_EQ(last.output, "");
  EXPECT_EQ(read_pass(s).answer, 0);  // an ended stream is not read again
  EXPECT_EQ(definition_order(), "a b c ");
}

TEST(ReadPass, StartupReadsUntilTheLeadTimeIsPassed) {
  PassResult whole = read_pass(script_stream(many_unknown_tags(600)));
  EXPECT_EQ(whole.answer, 0);
  // The last tag arrives together with the end of the stream and is skipped silently.
  EXPECT_EQ(count_lines_with(whole.output, "Error2"), 599);

  InputStream *ahead = script_stream(many_unknown_tags(3));
  ahead->readtime = 30;
  PassResult first = read_pass(ahead);
  EXPECT_EQ(first.answer, 1);
  EXPECT_EQ(count_lines_with(first.output, "Error2"), 1);
}

TEST(ReadPass, FileEndedAtStartupBeyondLeadTimeClosesOnTheFirstRunningPass) {
  InputStream *s = script_stream("<def_sphere name=only />");
  s->readtime = 30;
  EXPECT_EQ(read_pass(s).answer, 1);
  EXPECT_NE(s->fp, nullptr);
  Tnow = 1;
  PassResult next = read_pass(s);
  EXPECT_EQ(next.answer, 0);
  EXPECT_EQ(next.output, "");
  EXPECT_EQ(s->fp, nullptr);
}

TEST(ReadPass, RwfbdReadsTheWholeFileDespiteTheLead) {
  rwfbd = 1;
  Tnow = 10;
  InputStream *s = script_stream(many_unknown_tags(20));
  s->readtime = 100;
  PassResult r = read_pass(s);
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(count_lines_with(r.output, "Error2"), 19);
}

TEST(ReadPass, LeadIsReportedOnceEveryThreeThousandTags) {
  Tnow = 2;
  frame_rate = 30;
  InputStream *s = script_stream(many_unknown_tags(3005));
  s->readtime = 2.5f;
  std::string out;
  for (PassResult r{1, ""}; r.answer == 1; out += r.output) r = read_pass(s);
  EXPECT_EQ(count_lines_with(out, " File lead time = 0.500000  @  2  (FrmRate=30/sec)  for "), 1);
  EXPECT_EQ(strobe, 3);  // 3004 report steps (the last tag has none); the 3002nd printed
}

TEST(ReadPass, OpenDefinitionKeepsThePassGoing) {
  open_test_window();
  Tnow = 10;
  InputStream *s = script_stream(
      "<def_obj>a\n<tri>\n<vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/>\n</tri>\n<nop/>\n</def_obj>\n"
      "<def_sphere name=after />\n<nop/>");
  s->readtime = 100;  // far past the lead time: one tag per pass, unless a definition is open
  EXPECT_EQ(read_pass(s).answer, 1);
  EXPECT_EQ(qz_defobj_state, 0);
  EXPECT_TRUE(defined("a"));
  EXPECT_FALSE(defined("after"));

  // The tag limit of a running clock does not cut a definition either.
  InputStream *big = script_stream("<def_obj>big\n" + many_unknown_tags(600) + "</def_obj>\n<nop/>");
  big->readtime = static_cast<float>(Tnow);
  PassResult r = read_pass(big);
  EXPECT_EQ(r.answer, 1);
  EXPECT_EQ(qz_defobj_state, 0);
  EXPECT_EQ(count_lines_with(r.output, "Error2"), 600);
}

// ---- A stream that ends inside a definition ----

namespace {

std::string open_definition(const std::string &name) {
  return "<def_obj>" + name + "\n<col r=1 g=0 b=0/><tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n";
}

// Passes, as the frame driver makes them, until the stream has ended.
std::string read_until_ended(InputStream *s) {
  std::string out;
  for (int i = 0; i < 20000 && s->active; i++) {
    out += read_pass(s).output;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

std::string kpx_script(const std::string &text) {
  std::string path = make_temp_dir() + "/script.kpx";
  write_file(path, kpx_file(text, 2, 16));  // many small segments
  return path;
}

// Sends the text, then ends the connection and waits until the viewer has closed it.
void send_then_end(int port, const std::string &text) {
  int fd = connect_to_viewer(port);
  send_text(fd, text);
  send_alone(fd, "EndOfSocket");
  read_line(fd);
  close(fd);
}

}  // namespace

TEST(ReadPass, DefinitionLeftOpenAtEndOfStreamIsClosedWithOneLine) {
  open_test_window();
  for (int kind : {QZ_PLAIN_FILE, QZ_KPX_FILE, QZ_SOCKET}) {
    const std::string name = "open" + std::to_string(kind), text = open_definition(name);
    std::thread client;
    InputStream *s = nullptr;
    std::string label;
    if (kind == QZ_SOCKET) {
      int port = free_tcp_port();
      s = test_stream(new_socket_stream(port));
      client = std::thread(send_then_end, port, text);
      label = "socket " + std::to_string(port);
    } else {
      s = kind == QZ_PLAIN_FILE ? script_stream(text) : test_stream(new_file_stream(kpx_script(text).c_str()));
      label = "file '" + std::string(s->name) + "'";
    }
    std::string out = read_until_ended(s);
    if (client.joinable()) client.join();
    EXPECT_EQ(count_lines_with(out, "Warning: definition '" + name + "' not closed by the end of " + label +
                                        "; closed there.\n"),
              1)
        << out;
    EXPECT_EQ(qz_defobj_state, 0) << label;
    ObjectType *open = static_cast<ObjectType *>(hash_access(name.c_str(), Types_hashtable));
    ASSERT_NE(open, nullptr) << label;
    EXPECT_EQ(feedback_polygons(open->dlist).size(), 1u) << label;  // the list is closed and draws
  }
}

// The viewer goes on after the closing: a later file places the definition
// and the frame shows it.
TEST(ReadPass, DefinitionClosedAtEndOfFileIsDrawnInLaterFrames) {
  std::string dir = make_temp_dir();
  write_file(dir + "/open.dat",
             "<def_obj>panel\n<col r=1 g=0 b=0 t=1/><tri><vrt -2 -2 0/><vrt 2 -2 0/><vrt 0 2 0/></tri>\n");
  write_file(dir + "/place.dat",
             "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=20/><pointat x=0 y=0 z=0/>"
             "</set_camera>\n<inst_obj name=p1 kind=panel x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n");
  RunResult r = run_qz3d({"-offscreen", "-movie", "-frames", "2", "-fixed_period", "0.1", "-windowsz_x", "200",
                          "-windowsz_y", "125", "open.dat", "place.dat"},
                         dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  const char warning[] = "Warning: definition 'panel' not closed by the end of file 'open.dat'; closed there.\n";
  EXPECT_EQ(count_lines_with(r.output, warning), 1) << r.output;
  Ppm frame = read_ppm(dir + "/picture00001.ppm");  // the first frame is cleared black
  ASSERT_EQ(frame.width, 200);
  EXPECT_TRUE(dominated_by(frame.at(100, 62), 0)) << "the red panel in the middle";
}

// An included file that ends inside its includer's definition leaves it open
// for the includer to close.
TEST(ReadPass, IncludedFileEndingInsideTheIncludersDefinitionLeavesItOpen) {
  open_test_window();
  std::string dir = make_temp_dir();
  write_file(dir + "/part.dat", "<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n");
  std::string out = read_script("<def_obj>whole\n<include>" + dir + "/part.dat</include>\n</def_obj>\n");
  EXPECT_EQ(count_lines_with(out, "Warning"), 0) << out;
  EXPECT_EQ(qz_defobj_state, 0);
}

TEST(ReadPass, UnknownAndStrayTagsAreReportedAndSkipped) {
  std::string out = read_script(
      "<foo bar=1>text<nop/></tri>\n<end/><!-- c --><endx><nop/>\n"
      "</end><def_sphere name=s />\n");
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "Error2: Reading line 'foo bar=1'\n"
            "Error2: Reading line '/tri'\n"
            "Error2: Reading line 'end/'\n"
            "Error2: Reading line 'endx'\n");
  EXPECT_TRUE(defined("s"));
}

// Tag words are prefix tests in a fixed order: a longer word ahead of the
// shorter one it begins with, exact words only as the whole text, and case
// counts.
TEST(ReadPass, TagWordsAreTestedInOrderAsPrefixOrExact) {
  QZverbose = 2001;  // every tag is shown, and nop, rmdef and /end say that they ran
  std::string out = read_script(
      "<nopx/><Nop/><set_camerax/><rmdef_x name=none T1=0/><rmobjx name=none T1=0/>"
      "</endx></end><scaleobj name=none T1=0 2/><!x/><9/><nop/>\n");
  QZverbose = 0;
  EXPECT_EQ(messages(out),
            "Tag='nopx/'\n nop"
            "Tag='Nop/'\nError2: Reading line 'Nop/'\n"
            "Tag='set_camerax/'\nError2: Reading line 'set_camerax/'\n"
            "Tag='rmdef_x name=none T1=0/'\n rmdef\nError2: RmDef:  Unknown object definition  'none'\n"
            "Tag='rmobjx name=none T1=0/'\n"
            "Tag='/endx'\nError2: Reading line '/endx'\n"
            "Tag='/end'\n /end"
            "Tag='scaleobj name=none T1=0 2/'\nError: Reading scaleobj factor ''\n"
            "Tag='!x/'\nError2: Reading line '!x/'\n"
            "Tag='9/'\nError2: Reading line '9/'\n"
            "Tag='nop/'\n nop");
}

TEST(ReadPass, CommentSkipsEverythingToItsClose) {
  std::string out =
      read_script("<comment><def_sphere name=hidden /><bogus></comment><def_sphere name=shown />");
  EXPECT_EQ(count_lines_with(out, "Error"), 0);
  EXPECT_FALSE(defined("hidden"));
  EXPECT_TRUE(defined("shown"));

  PassResult open = read_pass(script_stream("<comment><def_sphere name=never /><bogus>"));
  EXPECT_EQ(open.answer, 0);
  EXPECT_EQ(count_lines_with(open.output, "Error"), 0);
  EXPECT_FALSE(defined("never"));
}

TEST(ReadPass, TimeRequestInAFileEndsTheProgram) {
  for (const char *tag : {"<time/>", "<timer>"}) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          ReadObjectGeometries(script_stream(std::string("<nop/>") + tag + "<def_sphere name=late />"));
        },
        testing::ExitedWithCode(1), "Error: <time/> request encountered in file.  Must come via socket.\n")
        << tag;
  }
}

TEST(ReadPass, IncludeReadsTheOtherFileUpToItsLeadTime) {
  ASSERT_EQ(chdir(QZ_FIXTURES_DIR), 0);
  Tnow = 10;
  PassResult r = read_pass(test_stream(new_file_stream("include_main.dat")));
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(count_lines_with(r.output, "Reading file 'include_more.dat'\n"), 1);
  // The included file stopped at its time stamp 100; its rest comes in later passes.
  EXPECT_EQ(definition_order(), "before inner1 after ");
  ASSERT_NE(filelist, nullptr);
  EXPECT_STREQ(filelist->name, "include_more.dat");
  EXPECT_EQ(read_pass(filelist).answer, 0);
  EXPECT_EQ(definition_order(), "before inner1 after inner2 ");
}

TEST(ReadPass, IncludeErrorsEndTheProgram) {
  std::string dir = make_temp_dir();
  write_file(dir + "/more.dat", "<nop/>");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReadObjectGeometries(script_stream("<include>more.dat<nop/>"));
      },
      testing::ExitedWithCode(1), "Error: Missing closing '/include' tag \\(found 'nop/'\\)\\.\n");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReadObjectGeometries(script_stream("<include>absent.dat</include>"));
      },
      testing::ExitedWithCode(1), "ERROR: Cannot open absent.dat\n");
}

// Scripts kept in a folder of their own run from anywhere: what they include
// is looked up beside them, a nested include beside its own file, and the
// self-include guard still knows a file reached that way.
TEST(ReadPass, IncludeNotInTheWorkingDirectoryIsFoundBesideTheScript) {
  std::string dir = make_temp_dir(), cwd = make_temp_dir();
  ASSERT_EQ(mkdir((dir + "/parts").c_str(), 0755), 0);
  write_file(dir + "/main.dat", "<def_sphere name=m1 /><include>parts/a.dat</include><def_sphere name=m2 />");
  write_file(dir + "/parts/a.dat", "<def_sphere name=a1 /><include>b.dat</include><include>a.dat</include>");
  write_file(dir + "/parts/b.dat", "<def_sphere name=b1 />");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  PassResult r = read_pass(test_stream(new_file_stream((dir + "/main.dat").c_str())));
  EXPECT_EQ(definition_order(), "m1 a1 b1 m2 ") << r.output;
  EXPECT_EQ(count_lines_with(r.output, "Reading file '" + dir + "/parts/b.dat'\n"), 1) << r.output;
  EXPECT_EQ(count_lines_with(r.output, "Error: '" + dir + "/parts/a.dat' includes itself; include skipped.\n"), 1);
}

// The working directory is tried first, so a stored script keeps its meaning.
TEST(ReadPass, IncludeInTheWorkingDirectoryWinsOverOneBesideTheScript) {
  std::string dir = make_temp_dir(), cwd = make_temp_dir();
  write_file(dir + "/main.dat", "<include>part.dat</include>");
  write_file(dir + "/part.dat", "<def_sphere name=beside />");
  write_file(cwd + "/part.dat", "<def_sphere name=here />");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  PassResult r = read_pass(test_stream(new_file_stream((dir + "/main.dat").c_str())));
  EXPECT_EQ(definition_order(), "here ") << r.output;
  EXPECT_EQ(count_lines_with(r.output, "Reading file 'part.dat'\n"), 1) << r.output;
}

// Re-reading a file inside its own pass would nest without end; the run goes on.
TEST(ReadPass, AFileIncludingItselfIsSkippedWithOneLine) {
  std::string dir = make_temp_dir();
  write_file(dir + "/a.dat", "<def_sphere name=a1 /><include>b.dat</include><def_sphere name=a2 />");
  write_file(dir + "/b.dat",
             "<def_sphere name=b1 /><include>a.dat</include><include>b.dat</include><def_sphere name=b2 />");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReadObjectGeometries(new_file_stream("a.dat"));
        printf("order %s\n", definition_order().c_str());
        fflush(stdout);
        exit(3);
      },
      testing::ExitedWithCode(3),
      "Error: 'a.dat' includes itself; include skipped.\n.*"
      "Error: 'b.dat' includes itself; include skipped.\n.*order a1 b1 b2 a2 \n");
}

// The guard knows a file by what it is, not by how it is spelled: name
// guards let each spelling nest inside every other, work growing like N!.
TEST(ReadPass, AFileIncludingItselfUnderOtherSpellingsIsReadOnce) {
  std::string dir = make_temp_dir();
  ASSERT_EQ(symlink("a.dat", (dir + "/link.dat").c_str()), 0);
  const std::string spellings[] = {"a.dat", "./a.dat", "././a.dat", ".//a.dat", dir + "/a.dat", "link.dat"};
  std::string text = "<nop/>";
  for (const std::string &name : spellings) text += "<include>" + name + "</include>";
  write_file(dir + "/a.dat", text);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  PassResult r = read_pass(test_stream(new_file_stream("a.dat")));
  EXPECT_EQ(count_lines_with(r.output, "Reading file"), 1) << r.output.substr(0, 2000);
  for (const std::string &name : spellings)
    EXPECT_EQ(count_lines_with(r.output, "Error: '" + name + "' includes itself; include skipped.\n"), 1) << name;
}

// Each nested include holds a file open and a pass on the stack; a chain
// no scene needs is cut with one line and the files above it go on.
TEST(ReadPass, IncludesNestedTooDeepAreSkippedWithOneLine) {
  std::string dir = make_temp_dir();
  const int files = 100;
  for (int i = 0; i < files; i++) {
    std::string include = i + 1 < files ? "<include>f" + std::to_string(i + 1) + ".dat</include>" : "";
    write_file(dir + "/f" + std::to_string(i) + ".dat", include + "<def_sphere name=s" + std::to_string(i) + " />");
  }
  ASSERT_EQ(chdir(dir.c_str()), 0);
  PassResult r = read_pass(test_stream(new_file_stream("f0.dat")));
  EXPECT_EQ(count_lines_with(r.output, "Reading file"), 65);
  EXPECT_EQ(count_lines_with(r.output, "Error"), 1) << r.output.substr(0, 2000);
  EXPECT_EQ(count_lines_with(r.output, "Error: 'f65.dat' would nest includes deeper than 64; include skipped.\n"), 1);
  EXPECT_TRUE(defined("s0") && defined("s64"));
  EXPECT_FALSE(defined("s65"));
}

TEST(ReadPass, GlErrorAfterATagEndsTheProgramWhenVerbose) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        open_test_window();
        QZverbose = 2;
        ReadObjectGeometries(script_stream("</def_obj><def_sphere name=late />"));
      },
      testing::ExitedWithCode(1), "Error: OGL\n");
  open_test_window();
  read_script("</def_obj><def_sphere name=late />");  // quiet: the error is left pending
  EXPECT_TRUE(defined("late"));
}

TEST(ReadPass, ReadFileReadsAtOnceAndKeepsAnUnfinishedStream) {
  std::string dir = make_temp_dir();
  // ".kpx" that does not end the name: a plain file.
  write_file(dir + "/x.kpx.txt", "<bgcolor r=0.5/>");
  std::string out = output_of([&] { QZ3D_ReadFile((dir + "/x.kpx.txt").c_str()); });
  EXPECT_EQ(out, "Reading file '" + dir + "/x.kpx.txt'\n");
  EXPECT_EQ(clrcolor[0], 0.5f);
  EXPECT_EQ(filelist, nullptr);  // read to its end and dropped

  Tnow = 1;
  write_file(dir + "/long.dat", "<camera_move 100 200 0 0 0/><bgcolor g=0.25/>");
  output_of([&] { QZ3D_ReadFile((dir + "/long.dat").c_str()); });
  ASSERT_NE(filelist, nullptr);
  EXPECT_EQ(std::string(filelist->name), dir + "/long.dat");
  EXPECT_NE(clrcolor[1], 0.25f);  // beyond the lead time
}
