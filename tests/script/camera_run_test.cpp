// The following camera, fitting and the grid, end to end: the viewer runs
// headless on small scenes and its captured frames are looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/camera_frames.h"
#include "support/support.h"

namespace {

const char *period = "0.1";

struct SceneRun {
  std::string dir = make_temp_dir();
  RunResult result;
  std::vector<Ppm> frames;
};

// The fixture, then a script of the given tags, as a movie of n frames.
SceneRun run_scene(const char *fixture, int n, const std::vector<std::string> &options, const std::string &tags = "") {
  SceneRun run;
  std::vector<std::string> after;
  if (!tags.empty()) {
    write_file(run.dir + "/tags.dat", tags);
    after.push_back("tags.dat");
  }
  run.result = run_small_movie(fixture, run.dir, n, period, options, after);
  for (int k = 0; k < n; k++) run.frames.push_back(read_ppm(run.dir + "/" + movie_frame_name(k)));
  return run;
}

void expect_ran(const SceneRun &run, int n) {
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  for (int k = 0; k < n; k++) ASSERT_EQ(run.frames[size_t(k)].width, frame_width) << "frame " << k << run.result.output;
}

constexpr int follow_frames = 25;

}  // namespace

// Each followed box stays at the centre of every frame, however it moves:
// on its own, carried by an attachment, or orbiting the origin.
TEST(FollowRun, TheFollowedInstanceStaysAtTheImageCentre) {
  struct Case {
    std::vector<std::string> options;
    std::string tags;
    int channel;
  };
  const Case cases[] = {
      {{"-follow", "mover"}, "", 0},
      {{}, "<ctl_follow obj=mover mode=lookat />\n", 0},
      {{}, "<ctl_follow obj=mover mode=chase />\n", 0},
      {{}, "<ctl_follow obj=mover mode=orbit />\n", 0},
      {{}, "<ctl_follow obj=flag />\n", 1},
      {{}, "<ctl_follow obj=moon mode=chase />\n", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tags.empty() ? c.options[0] : c.tags);
    SceneRun run = run_scene("follow.dat", follow_frames, c.options, c.tags);
    expect_ran(run, follow_frames);
    EXPECT_NE(run.result.output.find("Following "), std::string::npos) << run.result.output;
    for (int k = 1; k < follow_frames; k++) {
      Blob b = blob_of(run.frames[size_t(k)], c.channel);
      EXPECT_TRUE(centred(b)) << "frame " << k << ": " << b.count << " pixels about (" << b.x << ", " << b.y << ")";
    }
  }
}

// Without following, the same boxes wander off the centre.
TEST(FollowRun, UnfollowedBoxesLeaveTheCentre) {
  SceneRun run = run_scene("follow.dat", follow_frames, {});
  expect_ran(run, follow_frames);
  for (int c = 0; c < 3; c++) EXPECT_FALSE(centred(blob_of(run.frames.back(), c))) << "channel " << c;
  EXPECT_EQ(label_pixels(run.frames.back()), 0);
}

// Chase keeps the camera's offset: the box looks the same in every frame.
// Lookat keeps the camera where it is: the box shrinks as it moves away.
TEST(FollowRun, ChaseKeepsTheOffsetAndLookatKeepsThePlace) {
  SceneRun chase = run_scene("follow.dat", follow_frames, {}, "<ctl_follow obj=mover mode=chase />\n");
  SceneRun lookat = run_scene("follow.dat", follow_frames, {}, "<ctl_follow obj=mover />\n");
  expect_ran(chase, follow_frames);
  expect_ran(lookat, follow_frames);
  Blob first = blob_of(chase.frames[1], 0);
  for (int k = 2; k < follow_frames; k++) {
    Blob b = blob_of(chase.frames[size_t(k)], 0);
    EXPECT_NEAR(b.count, first.count, 0.2 * first.count) << "frame " << k;
    EXPECT_NEAR(b.right - b.left, first.right - first.left, 1) << "frame " << k;
  }
  EXPECT_LT(blob_of(lookat.frames.back(), 0).count, 0.7 * blob_of(lookat.frames[1], 0).count);
}

// The label says what is followed; it goes, with a message, once the
// instance is removed.
TEST(FollowRun, RemovalEndsFollowingWithAMessage) {
  const int n = 20;
  SceneRun run = run_scene("follow.dat", n, {"-follow", "mover"}, "<rmobj name=mover T1=1/>\n");
  expect_ran(run, n);
  const std::string &out = run.result.output;
  size_t said = out.find("Stopped following mover: removed.\n");
  EXPECT_NE(said, std::string::npos) << out;
  EXPECT_EQ(out.find("Stopped following", said + 1), std::string::npos) << out;
  EXPECT_GT(label_pixels(run.frames[5]), 20);
  EXPECT_EQ(label_pixels(run.frames[15]), 0);
}

TEST(FollowRun, UnfollowStopsTheCamera) {
  SceneRun run = run_scene("follow.dat", follow_frames, {"-follow", "mover"}, "<ctl_unfollow />\n");
  expect_ran(run, follow_frames);
  EXPECT_NE(run.result.output.find("Stopped following mover.\n"), std::string::npos) << run.result.output;
  EXPECT_EQ(label_pixels(run.frames.back()), 0);
}

// Fitting to all puts every box wholly inside the frame; fitting to one
// centres it and leaves the others out.
TEST(FitRun, FitPutsTheInstancesInsideTheFrame) {
  SceneRun plain = run_scene("fit.dat", 2, {});
  expect_ran(plain, 2);
  EXPECT_EQ(blob_of(plain.frames[1], 0).count, 0);  // red is out of view
  SceneRun all = run_scene("fit.dat", 2, {}, "<ctl_fit />\n");
  expect_ran(all, 2);
  for (int c = 0; c < 3; c++) {
    Blob b = blob_of(all.frames[1], c);
    EXPECT_GT(b.count, 10) << "channel " << c;
    EXPECT_TRUE(b.left > 0 && b.top > 0 && b.right < frame_width - 1 && b.bottom < frame_height - 1) << "channel " << c;
  }
  SceneRun one = run_scene("fit.dat", 2, {}, "<ctl_fit obj=g />\n");
  expect_ran(one, 2);
  EXPECT_TRUE(centred(blob_of(one.frames[1], 1)));
  EXPECT_EQ(blob_of(one.frames[1], 0).count, 0);
  EXPECT_EQ(blob_of(one.frames[1], 2).count, 0);
}

// The grid and axes show when asked for, the same from -grid and the tag,
// and a grid switched off again leaves the frame as it was.
TEST(GridRun, GridShowsWhenOnAndLeavesNoTraceWhenOff) {
  SceneRun plain = run_scene("fit.dat", 2, {});
  SceneRun option = run_scene("fit.dat", 2, {"-grid"});
  SceneRun tag = run_scene("fit.dat", 2, {}, "<ctl_grid on=1 />\n");
  SceneRun off = run_scene("fit.dat", 2, {}, "<ctl_grid on=1 />\n<ctl_grid on=0 />\n");
  for (const SceneRun *r : {&plain, &option, &tag, &off}) expect_ran(*r, 2);
  EXPECT_EQ(grey_pixels(plain.frames[1]), 0);
  EXPECT_GT(grey_pixels(option.frames[1]), 100);
  EXPECT_GT(label_pixels(option.frames[1]), 20);
  EXPECT_GT(blob_of(option.frames[1], 1).count, blob_of(plain.frames[1], 1).count);  // the green y axis
  for (int k = 0; k < 2; k++) {
    std::string name = "/" + movie_frame_name(k);
    EXPECT_TRUE(read_file(option.dir + name) == read_file(tag.dir + name)) << name;
    EXPECT_TRUE(read_file(plain.dir + name) == read_file(off.dir + name)) << name;
  }
}
