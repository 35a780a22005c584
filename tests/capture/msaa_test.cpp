// Multisample anti-aliasing: frames drawn into a multisampled framebuffer
// object come out of pictures with smoothed edges and an unchanged inside; a
// refused sample count leaves one warning and hard edges.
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

// A white triangle with a slanted edge on black, drawn as a frame is (into the
// anti-aliasing target, resolved before the read-back) and caught as a movie frame.
Ppm triangle_movie_frame() {
  QZ_antialias_begin();
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 64, 0, 64, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(2, 2);
  glVertex2f(62, 20);
  glVertex2f(10, 60);
  glEnd();
  QZ_antialias_resolve();
  grabMovieFrame();
  generateMovie();
  return read_ppm(movie_frame_name(0));
}

// The triangle is there, whole and upright: white inside, black outside.
void expect_triangle(const Ppm &p) {
  ASSERT_EQ(p.width, 64);
  ASSERT_EQ(p.height, 64);
  EXPECT_EQ(p.rgb(20, 40).g, 255) << "inside";
  EXPECT_EQ(p.rgb(60, 2).g, 0) << "outside, top right";
  EXPECT_EQ(p.rgb(60, 62).g, 0) << "outside, bottom right";
}

// Pixels that are neither black nor white: a smoothed edge.
int blended_pixels(const Ppm &p) {
  int blended = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) blended += p.at(x, y)[1] > 10 && p.at(x, y)[1] < 245;
  return blended;
}

class Msaa : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chdir(make_temp_dir().c_str()), 0); }
};

TEST_F(Msaa, WithoutSamplesEdgesAreHard) {
  open_test_window(64, 64);
  EXPECT_EQ(platform_window_samples(), 0);
  Ppm p = triangle_movie_frame();
  expect_triangle(p);
  EXPECT_EQ(blended_pixels(p), 0);
}

TEST_F(Msaa, FourSamplesSmoothTheEdgesAndLeaveTheInsideAlone) {
  QZ_msaa_samples = 4;
  EXPECT_EQ(output_of([] { open_test_window(64, 64); }), "");
  EXPECT_EQ(QZ_antialias_samples(), 4);
  Ppm p = triangle_movie_frame();
  expect_triangle(p);
  EXPECT_GT(blended_pixels(p), 60) << "about 150 edge pixels";
  EXPECT_EQ(p.rgb(30, 30).r, 255) << "deep inside";
  EXPECT_EQ(p.rgb(2, 2).r, 0) << "clear of the edges";
}

TEST_F(Msaa, RefusedSampleCountWarnsOnceAndDrawsWithout) {
  QZ_msaa_samples = 64;
  EXPECT_EQ(output_of([] { open_test_window(64, 64); }),
            "Warning: No 64-sample anti-aliasing available; drawing without it.\n");
  EXPECT_EQ(platform_window_samples(), 0);
  EXPECT_EQ(QZ_antialias_samples(), 0);
  Ppm p = triangle_movie_frame();
  expect_triangle(p);
  EXPECT_EQ(blended_pixels(p), 0);
}

}  // namespace
