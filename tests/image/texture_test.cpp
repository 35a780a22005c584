// Picture textures under definitions' quads: texture layout, binding lists,
// and each picture read and built once.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "image/image.h"
#include "scene/scene.h"
#include "support/picture_square.h"
#include "support/support.h"

namespace {

// The texture as the driver holds it, row 0 first, four bytes a texel.
std::vector<unsigned char> texture_image(const Image *im) {
  std::vector<unsigned char> texels(size_t(im->rows) * im->cols * 4);
  glBindTexture(GL_TEXTURE_2D, GLuint(im->texture));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return texels;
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
  std::vector<unsigned char> texels = texture_image(im);
  auto texel = [&](int i, int j) { return &texels[(i * 128 + j) * 4]; };
  EXPECT_EQ(texel(0, 0)[0], 27);     // texture row 0 holds picture row 127 % 100
  EXPECT_EQ(texel(0, 100)[1], 0);    // column 100 repeats picture column 0
  EXPECT_EQ(texel(127, 5)[0], 0);    // the top texture row is the first picture row
  EXPECT_EQ(texel(127, 5)[1], 5);
  EXPECT_EQ(texel(3, 3)[3], 255);
}

// A w x h raw pixmap whose pixel (row, col) is (col, row, row + col), each in
// its low 8 bits.
std::string numbered_ppm(int w, int h) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) s += {char(c), char(r), char(r + c)};
  return s;
}

// Resampled or not, texel (i, j) is the picture pixel at row
// trunc(h * ((rows - 1 - i) % side) / side) and column trunc(w * (j % side) / side),
// where side is the resampled side (or the picture's own when not resampled).
// After the build the record keeps no pixels: memory follows the picture.
TEST(PictureQuad, TexelsFollowTheNearestSampleAndThePixelsAreFreed) {
  open_test_window();
  struct Case {
    int w, h, side, tex;  // side: picture side after resampling; tex: texture side
  } cases[] = {
      {10, 20, 32, 32}, {3, 3, 4, 4},       {1, 1, 2, 2},       {5, 3, 8, 8},
      {1, 2049, 4096, 4096}, {300, 7, 512, 512}, {100, 100, 100, 128}, {6, 6, 6, 32},
  };
  for (const Case &c : cases) {
    std::string file = make_temp_dir() + "/n.ppm";
    write_file(file, numbered_ppm(c.w, c.h));
    picture_square(file, 1, std::to_string(c.w) + "x" + std::to_string(c.h));
    Image *im = QZimage_list;
    ASSERT_EQ(im->rows, c.tex) << c.w << "x" << c.h;
    ASSERT_EQ(im->cols, c.tex);
    EXPECT_EQ(im->pixels, nullptr) << c.w << "x" << c.h;
    std::vector<unsigned char> texels = texture_image(im);
    int wrong = 0;
    for (int i = 0; i < c.tex && wrong < 5; i++)
      for (int j = 0; j < c.tex && wrong < 5; j++) {
        int row = int(long(c.h) * ((c.tex - 1 - i) % c.side) / c.side);
        int col = int(long(c.w) * (j % c.side) / c.side);
        const unsigned char *t = &texels[(size_t(i) * c.tex + j) * 4];
        const unsigned char want[4] = {(unsigned char)col, (unsigned char)row, (unsigned char)(row + col), 255};
        if (memcmp(t, want, 4) != 0) {
          wrong++;
          ADD_FAILURE() << c.w << "x" << c.h << " texel " << i << "," << j << " is " << int(t[0]) << " " << int(t[1])
                        << " " << int(t[2]) << " " << int(t[3]);
        }
      }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A second closing tag builds nothing anew: the texture stays as it was.
TEST(PictureQuad, TexturesAreBuiltOnce) {
  open_test_window();
  std::string file = make_temp_dir() + "/q.ppm";
  write_file(file, quadrant_ppm(4));
  picture_square(file, 1);
  Image *im = QZimage_list;
  int texture = im->texture;
  QZbuild_image_textures(nullptr, "QZ3D Warning1");
  EXPECT_EQ(im->texture, texture);
  std::vector<unsigned char> texels = texture_image(im);
  EXPECT_EQ(texels[0], 0);  // texture row 0: the blue bottom-left quadrant
  EXPECT_EQ(texels[2], 255);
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

}  // namespace
