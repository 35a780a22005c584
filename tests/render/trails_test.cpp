// Trails in the frames the viewer captures: behind a moving instance and
// fading toward the tail, broken where it jumps, gone once it has been
// removed for longer than the trail, and on an attached rider's true path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/support.h"

namespace {

// Camera 60 in front of the origin, 40 degrees high, 200 by 125 pixels, on black.
const char *const view =
    "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=60/><pointat x=0 y=0 z=0/></set_camera>\n"
    "<bgcolor r=0 g=0 b=0/>\n"
    "<def_sphere name=ball r=0.5 g=0.5 b=0.5 radius=1.5/>\n";

struct Frames {
  std::string dir;
  RunResult run;
  Ppm frame(int n) const { return read_ppm(dir + "/" + movie_frame_name(n)); }
};

Frames run_script(const std::string &script, int frames) {
  Frames f{make_temp_dir(), {}};
  write_file(f.dir + "/scene.dat", std::string(view) + script);
  f.run = run_qz3d({"-offscreen", "-fixed_period", "0.1", "-frames", std::to_string(frames), "-windowsz_x", "200",
                    "-windowsz_y", "125", "-fogoff", "-movie", "scene.dat"},
                   f.dir, "y\n");
  return f;
}

// The pixel column and row (from the top) of a point in the z = 0 plane.
int column_of(float x) { return int(100 + x / 34.94f * 100); }
int row_of(float y) { return int(62.5f - y / 21.84f * 62.5f); }

// The strongest channel c near the point (a line two pixels wide).
int strongest(const Ppm &p, float x, float y, int c) {
  int most = 0;
  for (int row = row_of(y) - 3; row <= row_of(y) + 3; row++)
    for (int col = column_of(x) - 3; col <= column_of(x) + 3; col++) most = std::max(most, int(p.at(col, row)[c]));
  return most;
}

constexpr int kRed = 0, kGreen = 1;

TEST(TrailFrames, BehindAMovingInstanceAndFadingTowardItsTail) {
  Frames f = run_script("<inst_obj name=e kind=ball x=-20 y=0 z=0 xang=0 yang=0 zang=0/>\n"
                        "<ctl_trail obj=e length=3 r=0 g=1 b=0 />\n"
                        "<mo obj=e T1=0 T2=4 x=20 y=0 z=0/>\n",
                        31);
  ASSERT_EQ(f.run.status, 0) << f.run.output;
  Ppm p = f.frame(30);  // e near x = 10; the tail at x = -20 left 3 seconds ago
  ASSERT_GT(p.width, 0);
  int near_head = strongest(p, 5, 0, kGreen), near_tail = strongest(p, -13, 0, kGreen);
  EXPECT_GT(near_head, 150);
  EXPECT_GT(near_tail, 20);
  EXPECT_LT(near_tail, near_head - 60) << "fading toward the tail";
  EXPECT_EQ(strongest(p, 16, 0, kGreen), 0) << "nothing ahead of it";
  EXPECT_EQ(strongest(p, 0, 6, kGreen), 0) << "nothing beside the path";
}

TEST(TrailFrames, BrokenAtAJumpAndGoneAfterTheRemoval) {
  Frames f = run_script("<inst_obj name=e kind=ball x=-20 y=0 z=0 xang=0 yang=0 zang=0/>\n"
                        "<ctl_trail obj=e length=4 r=0 g=1 b=0 />\n"
                        "<mo obj=e T1=0 T2=1.5 x=-5 y=0 z=0/>\n"
                        "<mo obj=e T1=1.5 T2=1.5 x=10 y=0 z=0/>\n"
                        "<mo obj=e T1=1.6 T2=3 x=20 y=0 z=0/>\n"
                        "<rmobj name=e T1=3.2/>\n",
                        76);
  ASSERT_EQ(f.run.status, 0) << f.run.output;
  Ppm jumped = f.frame(25);
  EXPECT_GT(strongest(jumped, -10, 0, kGreen), 100) << "before the jump";
  EXPECT_EQ(strongest(jumped, 2, 0, kGreen), 0) << "the jump itself";
  EXPECT_GT(strongest(jumped, 13, 0, kGreen), 100) << "after the jump";
  Ppm removed = f.frame(35);
  EXPECT_GT(strongest(removed, 13, 0, kGreen), 50) << "the trail outlives the instance";
  EXPECT_EQ(strongest(removed, 20, 0, kRed), 0) << "which is gone";
  Ppm later = f.frame(75);  // 4.3 seconds after the removal
  int most = 0;
  for (char c : later.pixels) most = std::max(most, int(static_cast<unsigned char>(c)));
  EXPECT_EQ(most, 0) << "nothing at all is left";
}

// e orbits the origin at radius 10 once in 4 seconds; f rides on it with a
// trail of 2 seconds: at 3 seconds, the half circle from the top through
// the left to the bottom.
TEST(TrailFrames, AnAttachedRiderTracesItsCarriersOrbit) {
  Frames f = run_script("<inst_obj name=e kind=ball x=10 y=0 z=0 xang=0 yang=0 zang=0/>\n"
                        "<inst_obj name=f kind=ball x=10 y=0 z=0 xang=0 yang=0 zang=0/>\n"
                        "<ctl_trail obj=f length=2 r=1 g=0 b=0 />\n"
                        "<orbitz obj=e T1=0 T2=4 x=0 y=0 z=0 ang=360/>\n"
                        "<attach_obj f e 0 4/>\n",
                        31);
  ASSERT_EQ(f.run.status, 0) << f.run.output;
  Ppm p = f.frame(30);
  EXPECT_GT(strongest(p, -10, 0, kRed), 80) << "a second ago";
  EXPECT_GT(strongest(p, -7.07f, -7.07f, kRed), 120) << "half a second ago";
  EXPECT_GT(strongest(p, -7.07f, 7.07f, kRed), 20) << "near the tail";
  EXPECT_EQ(strongest(p, 10, 0, kRed), 0) << "not yet passed again";
  EXPECT_EQ(strongest(p, -5, 0, kRed), 0) << "on the circle, not across it";
}

}  // namespace
