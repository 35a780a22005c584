#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

// The viewer reads a script that defines every shape kind and places each one,
// and draws a few frames without a single complaint.
TEST(ShapesScript, EveryShapeKindIsDefinedAndPlacedCleanly) {
  std::string dir = make_temp_dir();
  write_file(dir + "/shapes.dat", read_file(fixture_path("shapes.dat")));
  RunResult r = run_qz3d({"-offscreen", "-frames", "3", "-fixed_period", "0.1", "shapes.dat"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Reading file 'shapes.dat'\n"), std::string::npos) << r.output;
  EXPECT_NE(
      r.output.find("panel: minx=-2 maxx=2 xcntr=0, miny=-1 maxy=3 ycntr=1, minz=-1 maxz=0 zcntr=-0.5\n"),
      std::string::npos)
      << r.output;
  for (const char *complaint : {"Error", "ERROR", "Warning", "Unexpected", "GL error", "zero out vector"})
    EXPECT_EQ(r.output.find(complaint), std::string::npos) << complaint << " in:\n" << r.output;
}
