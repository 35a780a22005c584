#include <gtest/gtest.h>

#include <string>

#include "script_test_support.h"
#include "support/support.h"

namespace {

// An instance of the given definition in front of the camera.
std::string placed(const std::string &kind) {
  return "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=40/><pointat x=0 y=0 z=0/>"
         "</set_camera>\n<inst_obj name=shown kind=" +
         kind + " x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n";
}

std::string shape(const std::string &name, int copies_of_previous) {
  std::string s = "<def_obj>" + name + "\n<tri><vrt 0 0 0/><vrt 0.1 0 0/><vrt 0 0.1 0/></tri>\n";
  for (int i = 0; i < copies_of_previous; i++)
    s += "<inst_obj name=x kind=d" + std::to_string(std::stoi(name.substr(1)) - 1) + " x=0.01 y=0.01 z=0/>\n";
  return s + "</def_obj>\n";
}

std::string chain(int n, int copies) {
  std::string s = shape("d1", 0);
  for (int k = 2; k <= n; k++) s += shape("d" + std::to_string(k), copies);
  return s;
}

}  // namespace

// Scripts whose nested placements used to hang the first frame or fail in GL
// every frame: the viewer skips the offending placements with one line each
// and draws its frames.
TEST(NestingScript, RunawayNestingIsSkippedAndFramesAreDrawn) {
  const struct {
    const char *what;
    std::string script;
    const char *message;
    int lines;
  } cases[] = {
      {"placing itself twice",
       "<def_obj>loop\n<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n"
       "<inst_obj name=x kind=loop x=1 y=0 z=0/>\n<inst_obj name=y kind=loop x=0 y=1 z=0/>\n</def_obj>\n" +
           placed("loop"),
       "cannot contain itself", 2},
      {"40 doublings", chain(40, 2) + placed("d40"), "nested copies", 3},
      {"100 deep", chain(100, 1) + placed("d100"), "nest definitions 31 deep", 3},
  };
  for (const auto &c : cases) {
    std::string dir = make_temp_dir();
    write_file(dir + "/nest.dat", c.script);
    // A hang is killed and fails the case.
    RunResult r = finish_qz3d(start_qz3d({"-offscreen", "-frames", "2", "-fixed_period", "0.1", "nest.dat"}, dir), 30);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
    EXPECT_EQ(count_lines_with(r.output, c.message), c.lines) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.find("GLError"), std::string::npos) << c.what << "\n" << r.output;
  }
}
