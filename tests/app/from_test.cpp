// -from T: the run is simulated from time 0 but drawn only from T on, and
// its first drawn frame is the frame a full run shows at T.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "support.h"
#include "timeline/timeline.h"

namespace {

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

struct FromCase {
  const char *fixture;
  const char *from;
  int first_full_frame;  // the full run's frame at that time, at 0.1 s a frame
};

// Moves, removals, camera flights (animation) and beams and lines (beams)
// after a stretch that was simulated without being drawn.
TEST(FromRun, PicturesFromTAreTheFullRunsPicturesAtT) {
  const FromCase cases[] = {{"animation.dat", "1", 10}, {"animation.dat", "2.7", 27}, {"beams.dat", "1.5", 15}};
  for (const FromCase &c : cases) {
    std::string full = make_temp_dir(), from = make_temp_dir();
    ASSERT_EQ(run_small_movie(c.fixture, full, c.first_full_frame + 4, "0.1").status, 0);
    RunResult r = run_small_movie(c.fixture, from, 4, "0.1", {"-from", c.from, "-video", "v.y4m"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(std::string(" Setting from to ")), std::string::npos);
    for (int k = 0; k < 4; k++) {
      std::string drawn = read_file(from + "/" + movie_frame_name(k));
      ASSERT_EQ(drawn.size(), 15u + 200 * 125 * 3) << c.fixture << " from " << c.from << " picture " << k;
      EXPECT_TRUE(drawn == read_file(full + "/" + movie_frame_name(c.first_full_frame + k)))
          << c.fixture << " from " << c.from << " differs from the full run at frame " << c.first_full_frame + k;
    }
    EXPECT_FALSE(exists(from + "/" + movie_frame_name(4))) << "-frames counts drawn frames only";
    std::string video = read_file(from + "/v.y4m");
    size_t frames = 0;
    for (size_t at = video.find("FRAME\n"); at != std::string::npos; at = video.find("FRAME\n", at + 1)) frames++;
    EXPECT_EQ(frames, 4u) << "the video starts at the first drawn frame too";
  }
}

// Frames before T collect the beams of their time but draw none: the list
// must not grow with them.
TEST(From, UndrawnFramesKeepNoBeams) {
  std::string dir = make_temp_dir();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  write_file("beams.dat", read_file(fixture_path("beams.dat")));
  std::vector<std::string> args = {"qz3d", "-offscreen", "-fixed_period", "0.1", "-from", "2.5", "beams.dat"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  output_of([&] { QZ_Init(int(argv.size()), argv.data()); });
  output_of([] {
    while (Tnow < 2.3) {
      DisplayFunct();
      EXPECT_EQ(beamlist, nullptr) << "at " << Tnow;
    }
  });
  EXPECT_EQ(QZ_frames_drawn, 0);
  output_of([] {
    while (Tnow < 2.7) DisplayFunct();
  });
  EXPECT_EQ(QZ_frames_drawn, 2) << "drawn at 2.5 and 2.6";
}

}  // namespace
