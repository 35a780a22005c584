// Images and textures: picture files read into Image records, their textures
// and the display lists that bind them (the quads that show them are scene/'s),
// and their texels read back for exported scenes.
// Uses core, platform and input (compressed pictures).
#pragma once

#include <string>
#include <vector>

struct Image {
  int width = 0;            // picture columns, after resampling
  int height = 0;           // picture rows, after resampling
  // The picture as read, first file row first: read_width * read_height
  // pixels of three bytes (the low 8 bits of red, green, blue). Resampling
  // only maps onto it (image_pixel); freed once the texture is built.
  unsigned char *pixels = nullptr;
  int read_width = 0;       // pixel columns in pixels
  int read_height = 0;      // pixel rows in pixels
  char *name = nullptr;     // requested file name (own copy): the cache key
  int texturesize = 0;      // rows * cols
  int rows = 0;             // texture height in texels
  int cols = 0;             // texture width in texels
  int texture = 0;          // TextureNumber at load; the GL texture name once built
  int dlist = 0;            // display list that binds the texture
  Image *next = nullptr;
};

// ---- Loaded pictures (newest first) ----
extern Image *QZimage_list;
// Head of QZimage_list when the open definition began: the pictures in front
// of it were first loaded during that definition.
extern Image *qz_lastimage;
extern int TextureNumber;  // pictures loaded so far

// Frees every loaded picture and empties the list; the GL textures die with
// the context.
void image_reset();
// The pictures of an earlier moment of the scene, whose list head was kept:
// those loaded since are freed with their textures, and the count of
// pictures loaded goes back to count.
void image_keep_up_to(Image *kept, int count);
// Deletes the GL textures of the loaded pictures, for a scene that is
// about to be read again while the context lives on.
void image_delete_textures();

// Pictures with more pixels than these are refused: compressed ones end the
// program, others are reported and skipped.
constexpr long QZ_KPX_IMAGE_PIXELS = 25000000;
constexpr long QZ_IMAGE_PIXELS = 40000000;
// The largest texture side; resampling never goes beyond it.
constexpr int QZ_MAX_TEXTURE_SIDE = 4096;

// Texture side for a picture side: 32 up to 32, then the next power of two
// up to 4096.
int texture_side(int size);

// Pixel (row, col) of the picture after resampling, 0 <= row < height and
// 0 <= col < width: the nearest pixel read, rounding toward zero. Only while
// the picture still holds its pixels.
const unsigned char *image_pixel(const Image *im, int row, int col);

// ---- Reading (image.cpp) ----
// The picture of that file name, loaded now (*had = 0) or earlier (*had = 1);
// null after a printed failure. PNM files are read directly, ".kpx" names are
// decompressed, anything else goes through the converter anytopnm.
Image *QZread_any_image_file_resizable(const char *name, int *had);
Image *QZread_any_image_file_KPX(const char *name, int *had);

// ---- Textures (texture.cpp) ----
// Builds the texture and the binding list of every picture from the head of
// QZimage_list up to, not including, stop. warning starts the messages of
// the shape checks ("QZ3D Warning" or "QZ3D Warning1").
void QZbuild_image_textures(Image *stop, const char *warning);

// ---- Export (png.cpp) ----
// The picture's texture read back as cols * rows RGBA texels, row t = 0
// first; empty when it has no texture.
std::vector<unsigned char> image_texels_rgba(const Image *im);
