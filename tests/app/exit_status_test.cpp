// The exit status of the real viewer: 1 for every error that ends it, 0 only
// when the user or the run's own limit ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

struct StatusCase {
  const char *what;
  std::vector<std::string> args;
  std::string script;  // written to scene.dat when not empty
  std::string input;   // standard input (the movie prompt's answer)
  int status;
  std::string message;  // the last line printed
};

TEST(ExitStatus, ErrorsEndWithOneAndRequestedEndsWithZero) {
  const StatusCase cases[] = {
      {"missing script", {"missing.dat"}, "", "", 1, "ERROR: Cannot open missing.dat\n"},
      {"missing default script", {}, "", "", 1, "ERROR: Cannot open geom.dat\n"},
      {"missing option value", {"-flt"}, "", "", 1, "ERROR: Missing FileLeadTime (-flt) value.\n"},
      {"bad option value", {"-speed", "0"}, "", "", 1, "ERROR: Bad speed '0'.\n"},
      {"unopenable video", {"-video", "no/dir/v.y4m"}, "", "", 1, "ERROR: Cannot open video file 'no/dir/v.y4m'.\n"},
      {"unknown type", {"scene.dat"}, "<inst_obj name=a kind=nosuch x=0 y=0 z=0/>\n", "", 1,
       "Error3b: Unknown type 'nosuch'\n"},
      {"name used twice", {"scene.dat"}, "<def_box name=b />\n<def_box name=b />\n", "", 1,
       "Name 'b' was already used.\n"},
      {"unknown tag in a face", {"scene.dat"}, "<def_obj>o\n<tri>\n<bad/>\n", "", 1,
       "Error: Reading line, unknown tag 'bad/'\n"},
      {"bad bgfgstate", {"scene.dat"}, "<bgfgstate state=X/>\n", "", 1, "Error: Missing bgfgstate value 'X/'.\n"},
      {"unclosed include", {"scene.dat"}, "<include>other.dat\n<nop/>\n", "", 1,
       "Error: Missing closing '/include' tag (found 'nop/').\n"},
      {"time request in a file", {"scene.dat"}, "<time/>\n", "", 1,
       "Error: <time/> request encountered in file.  Must come via socket.\n"},
      {"frame limit", {"-frames", "2", "scene.dat"}, "<nop/>\n", "", 0, ""},
      {"help, then the frame limit", {"-h", "-frames", "1", "scene.dat"}, "<nop/>\n", "", 0, ""},
      {"movie prompt declined", {"-movie", "scene.dat"}, "<nop/>\n", "n\n", 0,
       "Ok to remove p*.jpg, p*.ppm, and p*.gif ? (y/n) "},
  };
  for (const StatusCase &c : cases) {
    std::string dir = make_temp_dir();
    if (!c.script.empty()) write_file(dir + "/scene.dat", c.script);
    write_file(dir + "/other.dat", "");
    std::vector<std::string> args = {"-offscreen", "-fixed_period", "0.1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_qz3d(args, dir, c.input);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    ASSERT_GE(r.output.size(), c.message.size()) << c.what;
    EXPECT_EQ(r.output.substr(r.output.size() - c.message.size()), c.message) << c.what;
  }
}

// Without a display SDL would fall back to a driver that shows nothing, and
// the viewer would run unseen; it says so and ends instead, unless the
// offscreen driver was asked for.
TEST(ExitStatus, NoDisplayEndsWithOneUnlessOffscreenIsAsked) {
  std::string dir = make_temp_dir();
  write_file(dir + "/scene.dat", "<nop/>\n");
  RunResult none = finish_qz3d(start_qz3d({"-frames", "2", "scene.dat"}, dir, "", qz3d_no_display), 100);
  EXPECT_EQ(none.status, 1) << none.output;
  const std::string message = "no display: use -offscreen\n";
  ASSERT_GE(none.output.size(), message.size()) << none.output;
  EXPECT_EQ(none.output.substr(none.output.size() - message.size()), message);
  EXPECT_EQ(none.output.find("Reading file"), std::string::npos) << none.output;

  RunResult flag = finish_qz3d(start_qz3d({"-offscreen", "-frames", "2", "scene.dat"}, dir, "", qz3d_no_display), 100);
  EXPECT_EQ(flag.status, 0) << flag.output;
  RunResult environment = run_qz3d({"-frames", "2", "scene.dat"}, dir);  // SDL_VIDEODRIVER=offscreen
  EXPECT_EQ(environment.status, 0) << environment.output;
}

}  // namespace
