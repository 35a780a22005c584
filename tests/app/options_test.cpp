// Command-line options: messages, settings and exits of both passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "app/app.h"
#include "input/kpx.h"
#include "input/socket.h"
#include "input/streams.h"
#include "view/view.h"
#include "support.h"

namespace {

// One run of the real viewer that must fail. message is matched against the end of the output
// only, because the banner and earlier settings may be printed before it.
struct ExitCase {
  std::vector<std::string> args;
  std::string message;  // printed just before the exit
};

// Every option error ends the program with status 1 before the window opens.
TEST(Options, MissingAndBadValuesExitWithTheirMessage) {
  // Some values sit just past a limit. 65536 is one above the highest port, 1e39 exceeds the
  // largest float (about 3.4e38), and 4294967297 is 2^32 + 1, which would turn into a plausible 1
  // if cut to 32 bits. "nan" needs its own cases because each ordered comparison with it is false,
  // so a test such as "speed <= 0" alone would let it through. The 5000-character name must come
  // back whole in the message, so this also shows that it is not cut short.
  const ExitCase cases[] = {
      {{"-v"}, "ERROR: Missing verbosity level.\n"},
      {{"-v", "x"}, "ERROR: Bad verbosity level 'x'.\n"},
      {{"-fogdensity"}, "ERROR: Missing fog density.\n"},
      {{"-fogdensity", "q"}, "ERROR: Bad fog density 'q'.\n"},
      {{"-fogcolor"}, "ERROR: Missing fog color red.\n"},
      {{"-fogcolor", "1"}, "ERROR: Missing fog color grn.\n"},
      {{"-fogcolor", "1", "0"}, "ERROR: Missing fog color blue.\n"},
      {{"-fogcolor", "r", "0", "0"}, "ERROR: Bad fog red value 'r'\n"},
      {{"-fogcolor", "1", "g", "0"}, "ERROR: Bad fog green value 'g'\n"},
      {{"-fogcolor", "1", "0", "b"}, "ERROR: Bad fog blue value 'b'\n"},
      {{"-windowsz_x"}, "ERROR: Missing windowsz_x value.\n"},
      {{"-windowsz_x", "w"}, "ERROR: Bad windowsz_x 'w'.\n"},
      {{"-windowsz_y"}, "ERROR: Missing windowsz_y value.\n"},
      {{"-windowsz_y", "h"}, "ERROR: Bad windowsz_y 'h'.\n"},
      {{"-aspect_ratio"}, "ERROR: Missing Aspect Ratio value.\n"},
      {{"-aspect_ratio", "a"}, "ERROR: Bad Aspect Ratio 'a'.\n"},
      {{"-soc"}, "ERROR: Missing socket number.\n"},
      {{"-soc", "p"}, "ERROR: Bad socket number 'p'.\n"},
      {{"-speed"}, "ERROR: Missing Speed value.\n"},
      {{"-speed", "0"}, "ERROR: Bad speed '0'.\n"},
      {{"-speed", "-1"}, "ERROR: Bad speed '-1'.\n"},
      {{"-speed", "fast"}, "ERROR: Bad speed 'fast'.\n"},
      {{"-camera_speed"}, "ERROR: Missing Camera Speed value.\n"},
      {{"-camera_speed", "c"}, "ERROR: Bad speed 'c'.\n"},
      {{"-flt"}, "ERROR: Missing FileLeadTime (-flt) value.\n"},
      {{"-flt", "f"}, "ERROR: Bad FileLeadTime (-flt) 'f'.\n"},
      {{"-beam_y_offset"}, "ERROR: Missing beamoffset value.\n"},
      {{"-beam_y_offset", "b"}, "ERROR: Bad beamoffset 'b'.\n"},
      {{"-frames"}, "ERROR: Missing frames value.\n"},
      {{"-frames", "0"}, "ERROR: Bad frames '0'.\n"},
      {{"-soc_bind"}, "ERROR: Missing socket address.\n"},
      {{"-soc_bind", "example.org"}, "ERROR: Bad socket address 'example.org'.\n"},
      {{"-soc_bind", "1.2.3.4; rm x"}, "ERROR: Bad socket address '1.2.3.4; rm x'.\n"},
      {{"-fixed_period"}, "ERROR: Missing fixed_period value.\n"},
      {{"-fixed_period", "-2"}, "ERROR: Bad fixed_period '-2'.\n"},
      {{"-video"}, "ERROR: Missing video file.\n"},
      {{"-video", ""}, "ERROR: Bad video file ''.\n"},
      {{"-video", std::string(5000, 'v')}, "ERROR: Bad video file '" + std::string(5000, 'v') + "'.\n"},
      {{"-video", "no/such/dir/v.y4m"}, "ERROR: Cannot open video file 'no/such/dir/v.y4m'.\n"},
      {{"-record"}, "ERROR: Missing record file.\n"},
      {{"-record", ""}, "ERROR: Bad record file ''.\n"},
      {{"-record", "."}, "ERROR: Cannot open record file '.': not a regular file.\n"},
      {{"-record", "no/such/dir/r.dat"}, "ERROR: Cannot open record file 'no/such/dir/r.dat': No such file or directory.\n"},
      {{"-msaa"}, "ERROR: Missing msaa value.\n"},
      {{"-msaa", "0"}, "ERROR: Bad msaa '0'.\n"},
      {{"-msaa", "x4"}, "ERROR: Bad msaa 'x4'.\n"},
      {{"-from"}, "ERROR: Missing from value.\n"},
      {{"-from", "later"}, "ERROR: Bad from 'later'.\n"},
      {{"-max_fps"}, "ERROR: Missing max_fps value.\n"},
      {{"-max_fps", "fast"}, "ERROR: Bad max_fps 'fast'.\n"},
      // Not a number, infinite, or past an int: refused like any other bad value.
      {{"-speed", "nan"}, "ERROR: Bad speed 'nan'.\n"},
      {{"-speed", "inf"}, "ERROR: Bad speed 'inf'.\n"},
      {{"-fixed_period", "nan"}, "ERROR: Bad fixed_period 'nan'.\n"},
      {{"-fixed_period", "infinity"}, "ERROR: Bad fixed_period 'infinity'.\n"},
      {{"-flt", "nan"}, "ERROR: Bad FileLeadTime (-flt) 'nan'.\n"},
      {{"-flt", "-inf"}, "ERROR: Bad FileLeadTime (-flt) '-inf'.\n"},
      {{"-fogdensity", "nan"}, "ERROR: Bad fog density 'nan'.\n"},
      {{"-fogcolor", "1", "nan", "0"}, "ERROR: Bad fog green value 'nan'\n"},
      {{"-aspect_ratio", "inf"}, "ERROR: Bad Aspect Ratio 'inf'.\n"},
      {{"-camera_speed", "nan"}, "ERROR: Bad speed 'nan'.\n"},
      {{"-beam_y_offset", "1e39"}, "ERROR: Bad beamoffset '1e39'.\n"},
      {{"-from", "nan"}, "ERROR: Bad from 'nan'.\n"},
      {{"-soc", "99999999999"}, "ERROR: Bad socket number '99999999999'.\n"},
      {{"-soc", "0"}, "ERROR: Bad socket number '0'.\n"},
      {{"-soc", "-1"}, "ERROR: Bad socket number '-1'.\n"},
      {{"-soc", "65536"}, "ERROR: Bad socket number '65536'.\n"},
      {{"-frames", "4294967297"}, "ERROR: Bad frames '4294967297'.\n"},
      {{"-msaa", "99999999999"}, "ERROR: Bad msaa '99999999999'.\n"},
      {{"-v", "-99999999999"}, "ERROR: Bad verbosity level '-99999999999'.\n"},
      {{"-windowsz_x", "99999999999"}, "ERROR: Bad windowsz_x '99999999999'.\n"},
  };
  // The directory stays empty, and all cases share it. With no geom.dat in it, a wrongly accepted
  // option would still end with status 1 for want of the default script, so the status proves
  // little without the message check below.
  std::string dir = make_temp_dir();
  for (const ExitCase &c : cases) {
    RunResult r = run_qz3d(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // Must come before the substr: with output shorter than the message the unsigned subtraction
    // would wrap to a huge position and substr would throw std::out_of_range. Being an ASSERT, it
    // also ends the whole test, so later cases are not run.
    ASSERT_GE(r.output.size(), c.message.size()) << c.args[0];
    EXPECT_EQ(r.output.substr(r.output.size() - c.message.size()), c.message) << c.args[0];
    // A run that gets as far as the default script prints "Reading file 'geom.dat'" before it
    // fails, so this text would show that option checking had let the bad value pass.
    EXPECT_EQ(r.output.find("Reading file"), std::string::npos) << "read a script after " << c.args[0];
  }
}

// One option given to the first pass alone. Here message is the complete output, so an empty one
// demands that nothing is printed. applied is a plain function pointer, so its lambdas cannot
// capture and look only at the viewer's globals.
struct SetCase {
  std::vector<std::string> args;
  std::string message;
  bool (*applied)();
};

TEST(Options, FirstPassAppliesAndReportsEverySetting) {
  // The expected values follow the stored form, not the typed one. "-speed 2" is kept as its
  // inverse, 1 / (2 + 1e-9), which rounds to 0.5 as a float. "-fixed_period 0.1" must equal 0.1f,
  // as the double 0.1 would not compare equal. An unknown option is reported but does not end the
  // pass, and it has no setting to check, so its lambda just returns true.
  const SetCase cases[] = {
      {{"-v", "3"}, " Setting verbosity to 3\n", [] { return QZverbose == 3; }},
      {{"-fogdensity", "0.5"}, " Setting fogdensity to 0.5\n", [] { return fog_density == 0.5f; }},
      {{"-fogoff"}, "", [] { return enable_fog == 0; }},
      {{"-nofog"}, "", [] { return enable_fog == 0; }},
      {{"-fogcolor", "1", "0.5", "0"}, "",
       [] { return fogColor[0] == 1 && fogColor[1] == 0.5f && fogColor[2] == 0 && fogColor[3] == 1; }},
      {{"-windowsz_x", "640"}, " Setting windowsz_x to 640\n", [] { return WindowSizeX == 640; }},
      {{"-windowsz_y", "480"}, " Setting windowsz_y to 480\n", [] { return WindowSizeY == 480; }},
      {{"-aspect_ratio", "2"}, " Setting Aspect Ratio to 2\n", [] { return AspectAngle == 2; }},
      {{"-speed", "2"}, " Setting speed to 2.000000\n",
       [] { return action_speed == float(1.0 / (2.0 + 1e-9)); }},
      {{"-camera_speed", "3"}, " Setting camera speed to 3.000000\n", [] { return camera_speed == 3; }},
      {{"-rwfbd"}, " Reading whole file before display.\n", [] { return rwfbd == 1; }},
      {{"-flt", "7"}, " Setting FileLeadTime to 7.000000\n", [] { return FileLeadTime == 7; }},
      {{"-beam_y_offset", "1.5"}, " Setting beamoffset to 1.500000\n", [] { return beamoffset == 1.5f; }},
      {{"-movie"}, "", [] { return makemovie == 1; }},
      {{"-blend"}, " Setting BLEND\n", [] { return BLEND == 1; }},
      {{"-frames", "4"}, " Setting frames to 4\n", [] { return QZ_frame_limit == 4; }},
      {{"-fixed_period", "0.1"}, " Setting fixed_period to 0.100000\n", [] { return QZ_fixed_period == 0.1f; }},
      {{"-soc_bind", "0.0.0.0"}, " Setting socket address to 0.0.0.0\n",
       [] { return std::string(QZ_socket_bind_address) == "0.0.0.0"; }},
      {{"-video", "-"}, " Setting video to -\n", [] { return std::string(QZ_video_path) == "-"; }},
      {{"-video", "a.y4m"}, " Setting video to a.y4m\n", [] { return std::string(QZ_video_path) == "a.y4m"; }},
      {{"-record", "-"}, " Setting record to -\n", [] { return std::string(QZ_record_path) == "-"; }},
      {{"-msaa", "4"}, " Setting msaa to 4\n", [] { return QZ_msaa_samples == 4; }},
      {{"-from", "2.5"}, " Setting from to 2.500000\n", [] { return QZ_from_time == 2.5f; }},
      {{"-max_fps", "30"}, " Setting max_fps to 30\n", [] { return QZ_max_fps == 30; }},
      {{"-timeline"}, "", [] { return QZ_timeline_bar_shown == 1; }},
      {{"-bogus"}, "Unknown option '-bogus'\n", [] { return true; }},
  };
  for (const SetCase &c : cases) {
    // EXPECT_EXIT runs the block in a child process, so the globals one case sets cannot leak into
    // the next or into other tests. The child folds its three checks into the exit code: the exact
    // output, port 0 because no -soc was given, and the setting itself. The empty pattern accepts
    // whatever is on standard error.
    EXPECT_EXIT(
        {
          std::vector<char *> argv = {const_cast<char *>("qz3d")};
          for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
          testing::internal::CaptureStdout();
          int port = QZ_options_first_pass(int(argv.size()), argv.data());
          std::string out = testing::internal::GetCapturedStdout();
          exit(out == c.message && port == 0 && c.applied() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.args[0];
  }
}

// No option pass runs here; the globals are read as a test finds them at its start, so a test that
// changed them and was not undone would show up as a failure.
TEST(Options, DefaultsWithoutOptions) {
  // The IPv4 loopback address, which stays in force until -soc_bind replaces it.
  EXPECT_STREQ(QZ_socket_bind_address, "127.0.0.1");
  EXPECT_EQ(WindowSizeX, 800);
  EXPECT_EQ(WindowSizeY, 500);
  EXPECT_EQ(enable_fog, 1);
  // The same number is printed as the default in the -h summary, so the two have to change
  // together.
  EXPECT_FLOAT_EQ(fog_density, 0.0002f);
  EXPECT_FLOAT_EQ(fogColor[2], 0.5f);
  EXPECT_FLOAT_EQ(clrcolor[2], 0.6f);
  EXPECT_FLOAT_EQ(FileLeadTime, 25.0f);
  EXPECT_FLOAT_EQ(time_rate, 1.0f);
  // Floats near this size are 1024 apart, and 8999999488 is exactly 8789062 * 1024, so the literal
  // is not rounded. EXPECT_FLOAT_EQ allows 4 such steps, that is 4096 either way.
  EXPECT_FLOAT_EQ(QZ_Tdisp_limit, 8999999488.0f);
}

TEST(Options, SocketPortIsRememberedNotOpenedInTheFirstPass) {
  // 1 and 65535 are the ends of the accepted range, since 0 and 65536 are refused in the exit
  // cases. "007" must be read as decimal 7 despite its leading zeros.
  for (const char *port : {"1", "5000", "65535", "007"}) {
    char *argv[] = {const_cast<char *>("qz3d"), const_cast<char *>("-soc"), const_cast<char *>(port)};
    testing::internal::CaptureStdout();
    // The port is handed back as the return value, so the caller decides when to open it. Unlike
    // most settings it prints no line in this pass, and no stream may have joined filelist yet.
    EXPECT_EQ(QZ_options_first_pass(3, argv), atoi(port));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << port;
    EXPECT_EQ(filelist, nullptr);
  }
}

// The console must be moved before the banner, so the arguments are looked at
// first for a -video that names standard output; values are skipped as the
// passes skip them.
TEST(Options, VideoToStandardOutputIsFoundBeforeTheFirstPass) {
  struct Case {
    std::vector<std::string> args;
    bool to_stdout;
  };
  // The last -video decides, so "-" followed by "v.y4m" gives false and the reverse order gives
  // true. -fogcolor takes three values, so in "-fogcolor -video - 1" the word -video is merely its
  // red value; likewise -v swallows a -video that follows it. A closing -video without a value
  // gives false here and leaves the error to the first pass.
  const Case cases[] = {
      {{"-video", "-"}, true},
      {{"-video", "v.y4m"}, false},
      {{"-video", "-", "-video", "v.y4m"}, false},
      {{"-video", "v.y4m", "-video", "-"}, true},
      {{"-record", "-"}, false},
      {{"-video", "-", "-record", "v.y4m"}, true},
      {{"-fogcolor", "-video", "-", "1", "scene.dat"}, false},
      {{"-v", "-video", "-"}, false},
      {{"-video"}, false},
      {{"scene.dat", "-blend", "-video", "-"}, true},
  };
  for (const Case &c : cases) {
    std::vector<char *> argv = {const_cast<char *>("qz3d")};
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    // argv has no null pointer after its last entry, so the search has to stop by the count; the
    // lone -video case depends on that.
    EXPECT_EQ(QZ_options_video_to_stdout(int(argv.size()), argv.data()), c.to_stdout) << testing::PrintToString(c.args);
  }
}

// The second pass has to step over option values just as the first does. If it took the 3 after -v
// for a script, the run would end with status 1, because no file of that name exists in the
// directory.
TEST(Options, ValueIsNeverTakenForAScriptName) {
  std::string dir = make_temp_dir();
  write_file(dir + "/scene.dat", "<nop>\n");
  RunResult r = run_qz3d({"-offscreen", "-frames", "1", "-v", "3", "scene.dat"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find(" Setting verbosity to 3\n"), std::string::npos);
  EXPECT_NE(r.output.find("Reading file 'scene.dat'\n"), std::string::npos);
  EXPECT_EQ(r.output.find("Reading file '3'"), std::string::npos);
}

// Compared byte for byte, tabs included, so a change of wording or spacing in the viewer's summary
// must be made here too.
const char *const summary =
    "\nQZ3D Option Summary:\n"
    " -v xx\t\t : Set verbosity. Default = 0.\n"
    " -fogdensity xx\t : Set fog density.  Default = 0.0002.\n"
    " -fogoff\t : Turn fog off.\n"
    " -fogcolor r g b : Set fog color.\n"
    " -soc xx\t : Open socket connection.\n"
    " -rwfbd\t\t : Read whole file before display.\n"
    " -windowsz_x\t : Initial window width.\n"
    " -windowsz_y\t : Initial window heigth.\n"
    " -aspect_ratio\t : Aspect ratio.\n"
    " -movie\t\t : Capture movie images.\n"
    " -speed xx\t : Alter speed by time dilation factor xx.\n"
    " -camera_speed x : Alter camera auto-pan speed by x.\n"
    " -h\t\t : Show options.\n";

// The summary's own lines come first, unchanged; every other option follows,
// one line each in the same layout, before start-up goes on.
TEST(Options, HelpPrintsTheSummaryThenTheOtherOptionsAndStartUpContinues) {
  std::string dir = make_temp_dir();
  // No script is named on the command line, so the default one has to exist. Empty is enough for
  // the run to reach its single frame and end with status 0.
  write_file(dir + "/geom.dat", "");
  RunResult r = run_qz3d({"-h", "-offscreen", "-frames", "1"}, dir);
  EXPECT_EQ(r.status, 0);
  size_t at = r.output.find(summary);
  ASSERT_NE(at, std::string::npos) << r.output;
  // Both searches are chained: rest is the offset just after the summary, and the reading line is
  // looked for only from there. What lies between them is the text of the added options.
  size_t rest = at + strlen(summary), reading = r.output.find("Reading file 'geom.dat'", rest);
  ASSERT_NE(reading, std::string::npos) << r.output;
  std::string others = r.output.substr(rest, reading - rest);
  const char *const expected[] = {"-nofog", "-flt xx", "-beam_y_offset xx", "-blend", "-offscreen", "-frames xx",
                                  "-soc_bind a.b.c.d", "-fixed_period xx", "-video file", "-record file", "-msaa xx",
                                  "-from xx", "-follow NAME", "-grid"};
  for (const char *option : expected) {
    // Accepts a line of one space, the option, at most two tabs, " : " and some text, such as "
    // -grid\t\t : ...". The "^" branch is needed for the first line, because the slice begins
    // after the summary's last newline. The option goes into the pattern unescaped, so the dots of
    // a.b.c.d match any character.
    std::regex line(std::string("(^|\n) ") + option + "(\t\t?)? : [^\n]+\n");
    EXPECT_TRUE(std::regex_search(others, line)) << option << " in\n" << others;
  }
  EXPECT_EQ(others.find("-fogoff"), std::string::npos) << "a summary line repeated";
}

TEST(Options, SecondPassRepeatsFogDensityAndBlendMessages) {
  std::string dir = make_temp_dir();
  write_file(dir + "/geom.dat", "");
  RunResult r = run_qz3d({"-offscreen", "-frames", "1", "-fogdensity", "0.25", "-blend"}, dir);
  EXPECT_EQ(r.status, 0);
  // The two lines must be adjacent, in command-line order. The -frames line comes before them in
  // the first pass because that option stands first, so it cannot split the pair.
  const std::string twice = " Setting fogdensity to 0.25\n Setting BLEND\n";
  size_t first = r.output.find(twice);
  ASSERT_NE(first, std::string::npos) << r.output;
  // Searching from first + 1 finds a second copy rather than the same one again, which is the
  // proof that both passes report these settings.
  EXPECT_NE(r.output.find(twice, first + 1), std::string::npos) << r.output;
}

TEST(Options, MissingDefaultScriptEndsTheProgram) {
  std::string dir = make_temp_dir();
  RunResult r = run_qz3d({"-offscreen"}, dir);
  EXPECT_EQ(r.status, 1);
  // The name is announced before the file is opened, so a failed open still leaves the reading
  // line directly above the error.
  EXPECT_NE(r.output.find("Reading file 'geom.dat'\nERROR: Cannot open geom.dat\n"), std::string::npos) << r.output;
}

// Files that are still open after their first pass join filelist at its front.
TEST(Options, ScriptsAreReadInCommandLineOrderAndListedNewestFirst) {
  std::string dir = make_temp_dir();
  // Two tags are needed: the first pass takes one and the other is still unread, which keeps the
  // file from being finished and leaves its stream open.
  write_file(dir + "/a.dat", "<nop>\n<nop>\n");
  write_file(dir + "/b.dat", "<nop>\n<nop>\n");
  // The scripts are named without a directory so that the printed lines and the stream names below
  // are plain "a.dat" and "b.dat".
  ASSERT_EQ(chdir(dir.c_str()), 0);
  FileLeadTime = -1;  // every first pass stops after one tag, so both files stay open
  char *argv[] = {const_cast<char *>("qz3d"), const_cast<char *>("a.dat"), const_cast<char *>("b.dat")};
  testing::internal::CaptureStdout();
  QZ_options_second_pass(3, argv);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading file 'a.dat'\nReading file 'b.dat'\n");
  EXPECT_EQ(files_read, 2);
  ASSERT_NE(filelist, nullptr);
  // a.dat was put in the list first and b.dat then went in ahead of it, so the list runs opposite
  // to the reading order printed above.
  EXPECT_STREQ(filelist->name, "b.dat");
  ASSERT_NE(filelist->next, nullptr);
  EXPECT_STREQ(filelist->next->name, "a.dat");
  EXPECT_EQ(filelist->next->next, nullptr);
}

TEST(Options, KpxNamesAreCompressedOnlyWhenTheFirstKpxEndsTheName) {
  // The first ".kpx" in the name decides. In "x.kpx.kpx" it is found at index 1 with more text
  // after it, so the file counts as plain, although the name does end in .kpx. In ".kpx" it is
  // found at index 0 and ends the name, so a bare extension counts as compressed.
  struct {
    const char *name;
    int kind;
  } cases[] = {{"scene.kpx", QZ_KPX_FILE}, {"a.kpx.txt", QZ_PLAIN_FILE}, {"x.kpx.kpx", QZ_PLAIN_FILE},
               {"plain.dat", QZ_PLAIN_FILE}, {".kpx", QZ_KPX_FILE}};
  for (auto &c : cases) {
    // The test writes none of these files, so the kind has to come from the name alone.
    InputStream *s = new_file_stream(c.name);
    EXPECT_EQ(s->kind, c.kind) << c.name;
    EXPECT_STREQ(s->name, c.name);
    EXPECT_EQ(s->active, 1);
    EXPECT_EQ(s->readtime, 0);
    // The stream never joins filelist, so no frame will drop it and the test has to release it
    // itself.
    release_stream(s);
  }
}

TEST(Options, MoviePromptDeclinedEndsWithoutDeleting) {
  std::string dir = make_temp_dir();
  // The name fits the p*.ppm of the prompt, so it would be lost if the answer were ignored.
  write_file(dir + "/p1.ppm", "x");
  RunResult r = run_qz3d({"-movie", "-offscreen"}, dir, "n\n");
  EXPECT_EQ(r.status, 0);
  const std::string prompt = "Ok to remove p*.jpg, p*.ppm, and p*.gif ? (y/n) ";
  ASSERT_GE(r.output.size(), prompt.size());
  // The prompt has to be the very last output: the program ends there without going on to the
  // scripts. Had it gone on, the missing geom.dat would have given status 1 instead of 0.
  EXPECT_EQ(r.output.substr(r.output.size() - prompt.size()), prompt);
  EXPECT_EQ(read_file(dir + "/p1.ppm"), "x");
}

// Only the viewer's own pictures go (picture%05d.ppm, more digits written in
// full), never the user's files the prompt's wording would seem to name.
TEST(Options, MoviePromptAcceptedDeletesOnlyTheViewersPictures) {
  std::string dir = make_temp_dir();
  // %05d pads 3 to 00003, leaves 99999 as it is and writes 123456 with all six digits, so each of
  // these is a name the viewer can produce.
  const char *gone[] = {"picture00003.ppm", "picture99999.ppm", "picture123456.ppm"};
  // Near misses of the pattern. 0001 has too few digits, and 012345 has a leading zero that %05d
  // would not write for 12345. The .bak and xpicture names show that the whole name must match,
  // not just a part of it.
  const char *kept[] = {"paper.jpg",         "photo_of_cat.jpg", "plot.gif",          "p1.ppm",
                        "picture0001.ppm",   "picture012345.ppm", "picture00003.jpg", "picture00003.ppm.bak",
                        "picture-0001.ppm",  "pictureABCDE.ppm",  "xpicture00001.ppm"};
  for (const char *f : gone) write_file(dir + "/" + f, "x");
  for (const char *f : kept) write_file(dir + "/" + f, "x");
  write_file(dir + "/geom.dat", "");
  // One frame is enough, and a longer run could write picture00003.ppm anew and hide whether the
  // old one had been deleted.
  RunResult r = run_qz3d({"-movie", "-offscreen", "-frames", "1"}, dir, "y\n");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char *f : gone) EXPECT_EQ(access((dir + "/" + f).c_str(), F_OK), -1) << f;
  // Reading the content back, rather than only testing that the file exists, also catches a file
  // that was emptied or overwritten.
  for (const char *f : kept) EXPECT_EQ(read_file(dir + "/" + f), "x") << f;
}

}  // namespace
