// tools/render-parallel: a video rendered in chunks by GNU parallel and joined
// is the single run's video, byte for byte, in a file or on standard output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support.h"
#include "x_server.h"

namespace {

const std::string viewer_args = std::string(QZ3D_BINARY) +
                                " -offscreen -fixed_period 0.1 -frames 23 -windowsz_x 200 -windowsz_y 125"
                                " -video ";

int run_in(const std::string &dir, const std::string &command) {
  return system(("cd " + dir + " && " + command + " </dev/null 2>/dev/null").c_str());
}

class RenderParallel : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    if (!installed("parallel")) GTEST_SKIP() << "needs GNU parallel (tools/setup.sh)";
    dir = make_temp_dir();
    write_file(dir + "/scene.dat", read_file(fixture_path("animation.dat")));
    ASSERT_EQ(run_in(dir, viewer_args + "single.y4m scene.dat >/dev/null"), 0);
    ASSERT_GT(read_file(dir + "/single.y4m").size(), 23u * 200 * 125);
  }
};

// 23 frames in 4 chunks of unequal length: every chunk boundary lands mid-motion.
TEST_F(RenderParallel, JoinedVideoIsTheSingleRunsVideo) {
  ASSERT_EQ(run_in(dir, std::string(QZ_RENDER_PARALLEL) + " -j 4 -- " + viewer_args + "joined.y4m scene.dat"), 0);
  EXPECT_TRUE(read_file(dir + "/single.y4m") == read_file(dir + "/joined.y4m"));
}

TEST_F(RenderParallel, DashWritesTheJoinedVideoToStandardOutput) {
  ASSERT_EQ(run_in(dir, std::string(QZ_RENDER_PARALLEL) + " -j 3 -- " + viewer_args + "- scene.dat >piped.y4m"), 0);
  EXPECT_TRUE(read_file(dir + "/single.y4m") == read_file(dir + "/piped.y4m"));
}

TEST_F(RenderParallel, CommandLineWithoutAFixedPeriodIsRefused) {
  std::string command = std::string(QZ_RENDER_PARALLEL) + " -j 2 -- " + QZ3D_BINARY +
                        " -offscreen -frames 4 -video v.y4m scene.dat";
  EXPECT_NE(run_in(dir, command), 0);
}

}  // namespace
