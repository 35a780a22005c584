// Textured picture quads: texture layout, binding lists, and the pixels a
// picture quad puts on the screen.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "image/image.h"
#include "scene/scene.h"
#include "support/support.h"

namespace {

// The picture as the unit square's texture, drawn over the whole viewport.
ObjectType *picture_square(const std::string &file, float smax) {
  ObjectType *type = QZ3D_Define_Object_Begin("square");
  QZ3d_Define_Image(file.c_str(), 0, 0, -1, -1, 0, smax, 0, 1, -1, 0, smax, smax, 1, 1, 0, 0, smax, -1, 1, 0);
  QZ3D_Define_Object_End();
  return type;
}

void draw_flat(const ObjectType *type) {
  glDisable(GL_FOG);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glCallList(type->dlist);
  glFinish();
}

bool is(const Rgb &p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; }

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

TEST(PictureQuad, SmallerPictureRepeatsAcrossItsTexture) {
  open_test_window();
  std::string file = make_temp_dir() + "/big.ppm";
  std::string s = "P6\n100 100\n255\n";
  for (int r = 0; r < 100; r++)
    for (int c = 0; c < 100; c++) s += {char(r), char(c), char(1)};
  write_file(file, s);
  picture_square(file, 1);
  Image *im = QZimage_list;
  ASSERT_EQ(im->rows, 128);
  auto texel = [&](int i, int j) { return im->rgba + (i * 128 + j) * 4; };
  EXPECT_EQ(texel(0, 0)[0], 27);     // texture row 0 holds picture row 127 % 100
  EXPECT_EQ(texel(0, 100)[1], 0);    // column 100 repeats picture column 0
  EXPECT_EQ(texel(127, 5)[0], 0);    // the top texture row is the first picture row
  EXPECT_EQ(texel(127, 5)[1], 5);
  EXPECT_EQ(texel(3, 3)[3], 255);
}

// One read, one binding list, one texture; a later definition reuses them.
TEST(PictureQuad, PicturesAreBoundOnceAcrossDefinitions) {
  open_test_window();
  QZverbose = 101;
  std::string file = make_temp_dir() + "/q.ppm";
  write_file(file, quadrant_ppm(4));
  std::string first = output_of([&] {
    QZ3D_Define_Object_Begin("one");
    for (int k = 0; k < 2; k++) QZ3d_Define_Image(file.c_str(), 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0);
    QZ3D_Define_Object_End();
  });
  Image *im = QZimage_list;
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->next, nullptr);
  EXPECT_EQ(TextureNumber, 1);
  EXPECT_EQ(im->dlist, ObjectTypeList->dlist + 1);
  int texture = im->texture;
  EXPECT_NE(texture, 0);
  EXPECT_NE(first.find("READING IMAGE " + file + "\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Binding image to 0\nBinding image to 0\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Setting Image " + std::to_string(texture) + "\n"), std::string::npos) << first;
  EXPECT_NE(first.find("tmpim->texturesize = 1024\trows=32 cols=32 (4, 4)\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Defined image " + std::to_string(texture) + "\n"), std::string::npos) << first;
  std::string second = output_of([&] {
    QZ3D_Define_Object_Begin("two");
    QZ3d_Define_Image(file.c_str(), 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0);
    QZ3D_Define_Object_End();
  });
  EXPECT_EQ(second, "Defining: 'two'\nBinding image to " + std::to_string(texture) + "\n");
  EXPECT_EQ(im->texture, texture);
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
