// Pictures and movie frames written from a headless window.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/app.h"
#include "capture/capture.h"
#include "platform/platform.h"
#include "render/render.h"
#include "support/support.h"

namespace {

struct Picture {
  std::string magic;
  int width = -1, height = -1;
  std::string pixels;
};

// Splits a PPM/PGM file as written here: magic line, "w h" line, "255" line, samples.
Picture parse(const std::string &file) {
  Picture p;
  size_t magic_end = file.find('\n');
  size_t size_end = file.find('\n', magic_end + 1);
  size_t max_end = file.find('\n', size_end + 1);
  if (max_end == std::string::npos) return p;
  p.magic = file.substr(0, magic_end + 1);
  if (sscanf(file.c_str() + magic_end + 1, "%d %d", &p.width, &p.height) != 2) return p;
  if (file.substr(size_end + 1, max_end - size_end) != "255\n") return p;
  p.pixels = file.substr(max_end + 1);
  return p;
}

Rgb pixel_at(const Picture &p, int x, int y_from_top) {
  size_t i = (size_t(y_from_top) * size_t(p.width) + size_t(x)) * 3;
  return {static_cast<unsigned char>(p.pixels[i]), static_cast<unsigned char>(p.pixels[i + 1]),
          static_cast<unsigned char>(p.pixels[i + 2])};
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Grey everywhere, red top-left, blue bottom-right corner.
void draw_corners() {
  fill_rect(0, 0, WindowSizeX, WindowSizeY, 0.5f, 0.5f, 0.5f);
  fill_rect(0, WindowSizeY - 4, 4, 4, 1, 0, 0);
  fill_rect(WindowSizeX - 4, 0, 4, 4, 0, 0, 1);
}

void draw_corners_and_swap() {
  draw_corners();
  platform_swap_buffers();
}

// A snap as the drawing step takes it: asked for, then written before the swap.
std::string snap_drawn_frame() {
  snapPicture();
  return output_of(writeRequestedSnaps);
}

class Capture : public testing::Test {
 protected:
  void SetUp() override {
    picture_count = 1;
    pcount = 0;
    snaps_requested = 0;
    makemovie = 0;
    open_test_window();
    dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  std::string dir;
};

TEST_F(Capture, SnapWritesTheDrawnFrameTopRowFirst) {
  draw_corners();
  EXPECT_EQ(snap_drawn_frame(), "Snapped picture to 'picture00001.ppm'\n");

  std::string file = read_file(dir + "/picture00001.ppm");
  ASSERT_EQ(file.substr(0, 15), "P6\n800 500\n255\n");
  ASSERT_EQ(file.size(), 15u + 1200000u);
  Picture p = parse(file);
  Rgb top_left = pixel_at(p, 0, 0), bottom_right = pixel_at(p, 799, 499), middle = pixel_at(p, 400, 250);
  EXPECT_EQ(top_left.r, 255);
  EXPECT_EQ(top_left.b, 0);
  EXPECT_EQ(bottom_right.r, 0);
  EXPECT_EQ(bottom_right.b, 255);
  EXPECT_NEAR(middle.g, 128, 1);

  EXPECT_EQ(snap_drawn_frame(), "Snapped picture to 'picture00002.ppm'\n");
  EXPECT_EQ(picture_count, 3);
}

// "p" only asks for a picture: the next drawing step takes it from the frame
// it drew, before its swap leaves the buffers undefined (a clear after the
// frame stands for that here).
TEST_F(Capture, SnapIsTakenFromTheNextFrameBeforeItsSwap) {
  clrcolor[0] = 0, clrcolor[1] = 1, clrcolor[2] = 0;
  QZ_DrawFrame();  // sets the clear colour the next frame uses
  EXPECT_EQ(output_of([] { snapPicture(); snapPicture(); }), "");
  EXPECT_FALSE(exists(dir + "/picture00001.ppm"));

  std::string said = output_of(QZ_DrawFrame);
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(said, "Snapped picture to 'picture00001.ppm'\nSnapped picture to 'picture00002.ppm'\n");
  for (const char *name : {"picture00001.ppm", "picture00002.ppm"}) {
    Picture p = parse(read_file(dir + "/" + name));
    ASSERT_EQ(p.pixels.size(), 1200000u) << name;
    Rgb first = pixel_at(p, 0, 0);
    EXPECT_EQ(first.r, 0) << name;
    EXPECT_EQ(first.g, 255) << name;
    EXPECT_EQ(first.b, 0) << name;
  }
  EXPECT_EQ(picture_count, 3);
  EXPECT_EQ(output_of(QZ_DrawFrame), "") << "one press, one picture";
  EXPECT_FALSE(exists(dir + "/picture00003.ppm"));
}

TEST_F(Capture, PictureSizeIsTheWindowSizeAtCapture) {
  draw_corners();
  snapPicture();
  WindowSizeX = 200;
  WindowSizeY = 100;
  output_of(writeRequestedSnaps);
  Picture p = parse(read_file(dir + "/picture00001.ppm"));
  EXPECT_EQ(p.magic, "P6\n");
  EXPECT_EQ(p.width, 200);
  EXPECT_EQ(p.height, 100);
  EXPECT_EQ(p.pixels.size(), 200u * 100u * 3u);
}

// The drawn buffer is undefined after the swap: here a clear stands for
// whatever the platform leaves in it, and the movie frame must not show it.
TEST_F(Capture, MovieFrameHoldsTheFrameDrawnBeforeTheSwap) {
  makemovie = 1;
  clrcolor[0] = 0, clrcolor[1] = 1, clrcolor[2] = 0;
  QZ_DrawFrame();  // sets the clear colour the next frame uses
  QZ_DrawFrame();
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  generateMovie();

  Picture p = parse(read_file(dir + "/picture00000.ppm"));
  ASSERT_EQ(p.width, 800);
  ASSERT_EQ(p.pixels.size(), 1200000u);
  Rgb first = pixel_at(p, 0, 0);
  EXPECT_EQ(first.r, 0);
  EXPECT_EQ(first.g, 255);
  EXPECT_EQ(first.b, 0);
  EXPECT_EQ(pcount, 1);
}

TEST_F(Capture, MovieFramesCountFromZeroAndPadToFiveDigits) {
  struct Case {
    int pcount;
    const char *name;
  };
  const Case cases[] = {
      {0, "picture00000.ppm"},
      {42, "picture00042.ppm"},
      {99999, "picture99999.ppm"},
      {100000, "picture100000.ppm"},
  };
  draw_corners_and_swap();
  for (const Case &c : cases) {
    pcount = c.pcount;
    testing::internal::CaptureStdout();
    generateMovie();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "movie frames are written silently";
    EXPECT_TRUE(exists(dir + "/" + c.name)) << c.name;
    EXPECT_EQ(pcount, c.pcount + 1);
  }
  EXPECT_EQ(picture_count, 1) << "snaps count on their own";
}

TEST_F(Capture, UnwritableDirectoryIsSkippedSilentlyAndTheNumbersAdvance) {
  draw_corners_and_swap();
  ASSERT_EQ(rmdir(dir.c_str()), 0);  // nothing can be created in a removed directory, even by root
  snapPicture();
  snapPicture();
  EXPECT_EQ(output_of([] {
              writeRequestedSnaps();
              generateMovie();
            }),
            "Snapped picture to 'picture00001.ppm'\nSnapped picture to 'picture00002.ppm'\n");
  EXPECT_EQ(picture_count, 3);
  EXPECT_EQ(pcount, 1);
}

TEST_F(Capture, GeneratePPMResults) {
  fill_rect(0, 0, 800, 500, 0.4f, 0, 0);
  ASSERT_EQ(generatePPM("grey.pgm", 0, 4, 3), 0);
  Picture grey = parse(read_file(dir + "/grey.pgm"));
  EXPECT_EQ(grey.magic, "P5\n");
  EXPECT_EQ(grey.width, 4);
  EXPECT_EQ(grey.height, 3);
  ASSERT_EQ(grey.pixels.size(), 12u);
  EXPECT_NEAR(static_cast<unsigned char>(grey.pixels[0]), 102, 1);

  EXPECT_EQ(generatePPM((dir + "/no/such/dir.ppm").c_str(), 1, 4, 3), 2);
  EXPECT_EQ(generatePPM("negative.ppm", 1, -4, 3), 1);
  EXPECT_FALSE(exists(dir + "/negative.ppm"));
}

TEST_F(Capture, PictureTooLargeToHoldIsNotWritten) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead of failing the allocation";
#endif
  EXPECT_EQ(generatePPM("huge.ppm", 1, 1 << 20, 1 << 20), 1);
  EXPECT_FALSE(exists(dir + "/huge.ppm"));
}

// The real program, three frames of movie: the first frame is cleared with the
// GL default before the background colour takes effect.
TEST(CaptureRun, MovieRunWritesOnePictureForEachFrame) {
  std::string dir = make_temp_dir();
  write_file(dir + "/geom.dat", "");
  RunResult r = run_qz3d({"-offscreen", "-frames", "3", "-movie"}, dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  const char *names[] = {"picture00000.ppm", "picture00001.ppm", "picture00002.ppm"};
  const Rgb first_pixel[] = {{76, 76, 153}, {76, 76, 153}, {76, 76, 153}};  // frame 0 too: the background is set at start-up
  for (int i = 0; i < 3; i++) {
    Picture p = parse(read_file(dir + "/" + names[i]));
    ASSERT_EQ(p.pixels.size(), 1200000u) << names[i];
    Rgb c = pixel_at(p, 0, 0);
    EXPECT_NEAR(c.r, first_pixel[i].r, 1) << names[i];
    EXPECT_NEAR(c.g, first_pixel[i].g, 1) << names[i];
    EXPECT_NEAR(c.b, first_pixel[i].b, 1) << names[i];
  }
  EXPECT_FALSE(exists(dir + "/picture00003.ppm"));
}

}  // namespace
