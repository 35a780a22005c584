// The -video stream: header, planes and colours, decoded here without any
// outside tool, from a headless window and from the real program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "capture/capture.h"
#include "support/support.h"

namespace {

// A YUV4MPEG2 stream split into its header line and its frames' planes.
struct Y4m {
  std::string header;  // without the newline
  int width = 0, height = 0;
  std::vector<std::string> frames;  // Y, U and V planes of each frame
  bool well_formed = false;
  unsigned char y(int f, int x, int row) const {
    return static_cast<unsigned char>(frames[f][size_t(row) * width + x]);
  }
  unsigned char u(int f, int x, int row) const { return chroma(f, 0, x, row); }
  unsigned char v(int f, int x, int row) const { return chroma(f, 1, x, row); }
  unsigned char chroma(int f, int plane, int x, int row) const {
    size_t luma = size_t(width) * height, quarter = luma / 4;
    return static_cast<unsigned char>(frames[f][luma + plane * quarter + size_t(row / 2) * (width / 2) + x / 2]);
  }
  // The pixel decoded back to full-range RGB.
  Rgb rgb(int f, int x, int row) const {
    double l = 1.164 * (y(f, x, row) - 16), cb = u(f, x, row) - 128, cr = v(f, x, row) - 128;
    return {int(l + 1.596 * cr + 0.5), int(l - 0.392 * cb - 0.813 * cr + 0.5), int(l + 2.017 * cb + 0.5)};
  }
};

Y4m parse_y4m(const std::string &s) {
  Y4m v;
  size_t eol = s.find('\n');
  if (eol == std::string::npos || sscanf(s.c_str(), "YUV4MPEG2 W%d H%d", &v.width, &v.height) != 2) return v;
  v.header = s.substr(0, eol);
  size_t frame_bytes = size_t(v.width) * v.height * 3 / 2;
  size_t at = eol + 1;
  while (at < s.size()) {
    if (s.compare(at, 6, "FRAME\n") != 0 || s.size() - at - 6 < frame_bytes) return v;
    v.frames.push_back(s.substr(at + 6, frame_bytes));
    at += 6 + frame_bytes;
  }
  v.well_formed = true;
  return v;
}

// Full-range luma of an RGB pixel, as the limited-range Y stores it.
int expected_luma(const unsigned char *p) {
  return int(16 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255 + 0.5);
}

class Video : public testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    path = dir + "/v.y4m";
  }
  // One frame of the window as it is drawn now, and the stream closed.
  Y4m one_frame() {
    EXPECT_TRUE(openVideo(path.c_str()));
    grabMovieFrame();
    generateVideoFrame();
    capture_reset();
    return parse_y4m(read_file(path));
  }
  std::string dir, path;
};

TEST_F(Video, FrameRateIsOneOverTheFixedPeriodAsAnExactFraction) {
  struct Case {
    float period;
    const char *rate;
  };
  const Case cases[] = {{0, "F25:1"},
                        {0.04f, "F25:1"},
                        {0.03f, "F100:3"},
                        {0.1f, "F10:1"},
                        {0.016f, "F125:2"},
                        {2, "F1:2"},
                        {0.0123457f, "F80999865:1000000"}};
  open_test_window(8, 6);
  for (const Case &c : cases) {
    QZ_fixed_period = c.period;
    Y4m v = one_frame();
    EXPECT_EQ(v.header, std::string("YUV4MPEG2 W8 H6 ") + c.rate + " Ip A1:1 C420jpeg") << c.period;
  }
}

// Solid colours in BT.601's limited range, as players assume for this format.
TEST_F(Video, SolidColoursGiveLimitedRangeSamples) {
  struct Case {
    float r, g, b;
    int y, u, v;
  };
  const Case cases[] = {
      {0, 0, 0, 16, 128, 128}, {1, 1, 1, 235, 128, 128}, {1, 0, 0, 82, 90, 240},
      {0, 1, 0, 145, 54, 34},  {0, 0, 1, 41, 240, 110},
  };
  open_test_window(8, 6);
  for (const Case &c : cases) {
    fill_rect(0, 0, 8, 6, c.r, c.g, c.b);
    Y4m v = one_frame();
    ASSERT_TRUE(v.well_formed);
    ASSERT_EQ(v.frames.size(), 1u);
    for (int row = 0; row < 6; row++)
      for (int x = 0; x < 8; x++) ASSERT_NEAR(v.y(0, x, row), c.y, 1) << c.r << c.g << c.b << " at " << x << "," << row;
    EXPECT_NEAR(v.u(0, 3, 3), c.u, 1) << c.r << c.g << c.b;
    EXPECT_NEAR(v.v(0, 3, 3), c.v, 1) << c.r << c.g << c.b;
  }
}

// Rows top first; an odd size gets one more row and column, repeating the edge.
TEST_F(Video, OddWindowIsPaddedAndRowsRunTopFirst) {
  open_test_window(5, 3);
  fill_rect(0, 0, 5, 3, 0, 0, 0);
  fill_rect(0, 2, 5, 1, 1, 1, 1);  // the top row white
  fill_rect(4, 0, 1, 1, 1, 0, 0);  // the bottom-right pixel red
  Y4m v = one_frame();
  ASSERT_TRUE(v.well_formed);
  EXPECT_EQ(v.width, 6);
  EXPECT_EQ(v.height, 4);
  for (int x = 0; x < 6; x++) {
    EXPECT_EQ(v.y(0, x, 0), 235) << x;
    EXPECT_EQ(v.y(0, x, 1), 16) << x;
  }
  for (int row : {2, 3})
    for (int x : {4, 5}) EXPECT_EQ(v.y(0, x, row), 82) << "padding repeats the red corner at " << x << "," << row;
  Rgb corner = v.rgb(0, 5, 3);
  EXPECT_GT(corner.r, 200);
  EXPECT_LT(corner.g, 40);
}

// The real program, its movie pictures and its video of the same run side by side.
TEST(VideoRun, VideoFramesAreTheMovieFrames) {
  std::string dir = make_temp_dir();
  RunResult r = run_small_movie("animation.dat", dir, 4, "0.1", {"-windowsz_x", "201", "-video", "v.y4m"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" Setting video to v.y4m\n"), std::string::npos);
  Y4m v = parse_y4m(read_file(dir + "/v.y4m"));
  ASSERT_TRUE(v.well_formed);
  EXPECT_EQ(v.header, "YUV4MPEG2 W202 H126 F10:1 Ip A1:1 C420jpeg");
  ASSERT_EQ(v.frames.size(), 4u);
  for (int f = 0; f < 4; f++) {
    Ppm movie = read_ppm(dir + "/" + movie_frame_name(f));
    ASSERT_EQ(movie.width, 201);
    ASSERT_EQ(movie.height, 125);
    int mismatches = 0;
    for (int row = 0; row < 125; row++)
      for (int x = 0; x < 201; x++) mismatches += std::abs(v.y(f, x, row) - expected_luma(movie.at(x, row))) > 1;
    EXPECT_EQ(mismatches, 0) << "frame " << f;
  }
  // The red box on the black background, decoded back.
  Ppm last = read_ppm(dir + "/" + movie_frame_name(3));
  int red_x = -1;
  for (int x = 0; x < 201 && red_x < 0; x += 2)
    if (dominated_by(last.at(x, 62), 0) && dominated_by(last.at(x + 1, 62), 0) && dominated_by(last.at(x, 63), 0) &&
        dominated_by(last.at(x + 1, 63), 0))
      red_x = x;
  ASSERT_GE(red_x, 0) << "no red box in the middle row";
  Rgb decoded = v.rgb(3, red_x, 62), drawn = last.rgb(red_x, 62);
  EXPECT_NEAR(decoded.r, drawn.r, 12);
  EXPECT_NEAR(decoded.g, drawn.g, 12);
  EXPECT_NEAR(decoded.b, drawn.b, 12);
  Rgb background = v.rgb(3, 0, 0);
  EXPECT_NEAR(background.r, 0, 2);
  EXPECT_NEAR(background.b, 0, 2);
}

// "-video -": standard output carries the stream alone, every message goes to
// standard error, and no movie prompt is asked (standard input is empty).
TEST(VideoRun, VideoToStandardOutputMovesTheConsoleToStandardError) {
  std::string dir = make_temp_dir();
  write_file(dir + "/scene.dat", read_file(fixture_path("animation.dat")));
  std::string command = "cd '" + dir + "' && SDL_VIDEODRIVER=offscreen '" + QZ3D_BINARY +
                        "' -offscreen -fixed_period 0.04 -frames 3 -windowsz_x 64 -windowsz_y 48 -video - -v 1 "
                        "scene.dat </dev/null >out.y4m 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir + "/err.txt");
  Y4m v = parse_y4m(read_file(dir + "/out.y4m"));
  ASSERT_TRUE(v.well_formed) << read_file(dir + "/out.y4m").substr(0, 80);
  EXPECT_EQ(v.header, "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg");
  EXPECT_EQ(v.frames.size(), 3u);
  std::string err = read_file(dir + "/err.txt");
  EXPECT_EQ(err.find("\nQZ3d - V1.98\n"), 0u);
  EXPECT_NE(err.find(" Setting video to -\n"), std::string::npos);
  EXPECT_NE(err.find("Reading file"), std::string::npos) << err;
  EXPECT_EQ(err.find("Ok to remove"), std::string::npos);
}

// A stream that can no longer be written is given up with one line; the run goes on.
TEST(VideoRun, UnwritableVideoEndsWithOneLineAndTheRunGoesOn) {
  std::string dir = make_temp_dir();
  write_file(dir + "/geom.dat", "");
  RunResult r = run_qz3d({"-offscreen", "-fixed_period", "0.1", "-frames", "4", "-video", "/dev/full"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string line = "Error: Cannot write the video; it ends here.\n";
  size_t at = r.output.find(line);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << "reported more than once";
}

}  // namespace
