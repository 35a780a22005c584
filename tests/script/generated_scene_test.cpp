#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/generated_scene.h"
#include "support/support.h"

namespace {

void expect_no_complaint(const RunResult &r) {
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char *complaint : {"Error", "ERROR", "Warning", "Unknown", "Unexpected", "Bad "})
    EXPECT_EQ(r.output.find(complaint), std::string::npos) << complaint << " in:\n" << r.output.substr(0, 4000);
}

}  // namespace

// Every tag of the generated mix is valid: read ahead or whole, at the first
// frames and with every event realized (removals and scalings find their
// instances only when due), in time order or shuffled.
TEST(GeneratedScene, EveryTagOfTheMixIsReadAndRealizedCleanly) {
  struct Case {
    const char *generator;
    std::vector<std::string> options;
  };
  const std::vector<std::string> first_frames = {"-offscreen", "-frames", "3", "-fixed_period", "0.04", "-v", "0"};
  // 1,800 timed tags start within 18 s; 30 frames of a second pass them all.
  const std::vector<std::string> whole_run = {"-offscreen", "-frames", "30", "-fixed_period", "1", "-v", "0"};
  std::vector<std::string> whole_read = whole_run;
  whole_read.push_back("-rwfbd");
  const Case cases[] = {
      {"-n 2000 --instances 200", first_frames},
      {"-n 2000 --instances 200", whole_run},
      {"-n 2000 --instances 200", whole_read},
      {"-n 2000 --instances 200 --shuffled --seed 5", whole_read},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.generator);
    std::string dir = make_temp_dir();
    ASSERT_TRUE(generate_scene(c.generator, dir + "/scene.dat"));
    std::vector<std::string> args = c.options;
    args.push_back("scene.dat");
    expect_no_complaint(run_qz3d(args, dir));
  }
}

// The layouts that stand alone (the others move instances their readers
// place) are read and run to their end without a complaint.
TEST(GeneratedScene, EveryStandaloneLayoutRunsCleanly) {
  const char *layouts[] = {
      "--scene scale --side 4",      "--scene flat --instances 6 --seconds 5", "--scene pairs -n 40",
      "--scene units -n 700",        "--scene spheres -n 20",                  "--scene triangles -n 3",
  };
  for (const char *layout : layouts) {
    SCOPED_TRACE(layout);
    std::string dir = make_temp_dir();
    ASSERT_TRUE(generate_scene(layout, dir + "/scene.dat"));
    expect_no_complaint(run_qz3d({"-offscreen", "-frames", "30", "-fixed_period", "1", "-v", "0", "scene.dat"}, dir));
  }
}
