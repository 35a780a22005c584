// Textured picture quads of definitions: the picture drawn upright and unlit,
// its texture coordinates, and a picture that cannot be read.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "scene/scene.h"
#include "support/picture_square.h"
#include "support/support.h"

namespace {

TEST(PictureQuad, PictureStandsUprightUnlit) {
  open_test_window(800, 500);
  std::string file = make_temp_dir() + "/q.ppm";
  write_file(file, quadrant_ppm(32));
  draw_flat(picture_square(file, 1));
  EXPECT_TRUE(is(read_pixel(200, 375), 255, 0, 0));
  EXPECT_TRUE(is(read_pixel(600, 375), 0, 255, 0));
  EXPECT_TRUE(is(read_pixel(200, 125), 0, 0, 255));
  EXPECT_TRUE(is(read_pixel(600, 125), 255, 255, 255));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(PictureQuad, TextureCoordinatesPastOneRepeatThePicture) {
  open_test_window(800, 500);
  std::string file = make_temp_dir() + "/q.ppm";
  write_file(file, quadrant_ppm(32));
  draw_flat(picture_square(file, 2));
  // four copies: the top-left copy's quadrants, then the top-right copy's red one
  EXPECT_TRUE(is(read_pixel(100, 437), 255, 0, 0));
  EXPECT_TRUE(is(read_pixel(300, 437), 0, 255, 0));
  EXPECT_TRUE(is(read_pixel(100, 312), 0, 0, 255));
  EXPECT_TRUE(is(read_pixel(500, 437), 255, 0, 0));
}

TEST(PictureQuad, UnreadablePictureLeavesTheQuadOut) {
  open_test_window();
  std::string file = make_temp_dir() + "/junk.png";
  write_file(file, std::string("\x89\x01\x00\x9f junk \xff", 11));
  int before = N_Types;
  std::string out = output_of([&] { draw_flat(picture_square(file, 1)); });
  EXPECT_EQ(out, "ERROR: Could not read or convert '" + file + "'.\n");
  EXPECT_EQ(N_Types, before + 1);  // only the definition's own list
  EXPECT_TRUE(is(read_pixel(400, 250), 0, 0, 0));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
