// The picture reader: PNM forms, header checks, resampling, the cache, the
// external converter and compressed pictures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/kpx_encoder.h"
#include "support/support.h"

namespace {

// A raw pixmap whose pixel (row, col) is (col, row, 7).
std::string ppm(int w, int h) {
  // Samples are single bytes, so a row or column number past 255 wraps around. Tests that compare
  // pixels use small pictures.
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) s += {char(c), char(r), char(7)};
  return s;
}

// A path that was loaded before is answered from the cache, so tests that reuse a file name rely
// on make_temp_dir giving a new directory.
std::string in_temp(const std::string &bytes, const std::string &name) {
  std::string path = make_temp_dir() + "/" + name;
  write_file(path, bytes);
  return path;
}

struct Loaded {
  Image *im;
  int had;
  std::string output;
};

Loaded load(const std::string &path) {
  // The flag starts at -1, which is neither of the values 0 and 1 that the reader reports, so a
  // flag left unset can be told apart.
  Loaded l{nullptr, -1, ""};
  l.output = output_of([&] { l.im = QZread_any_image_file_resizable(path.c_str(), &l.had); });
  return l;
}

// Peak resident memory of the process so far, in kilobytes.
long peak_kb() {
  // This is a high-water mark that never falls, so tests take it before and after and compare the
  // growth. Memory that stays below an earlier peak does not show.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A picture a few bytes long may claim hundreds of megabytes of pixels.
constexpr long QZ_TEST_MEMORY_MARGIN_KB = 100 * 1024;

std::vector<int> pixel(const Image *im, int row, int col) {
  const unsigned char *p = image_pixel(im, row, col);
  return {p[0], p[1], p[2]};
}

// Width and height describe the picture as held, rows and cols the texture around it. A 100 x 100
// picture keeps its size inside a 128 x 128 texture, while a 10 x 20 one is resampled and then
// reports 32 x 32.
TEST(ImageReader, SidesAndResampling) {
  struct Case {
    int w, h, width, height, rows, cols;
  } cases[] = {
      {64, 64, 64, 64, 64, 64},  {100, 100, 100, 100, 128, 128}, {16, 16, 16, 16, 32, 32},
      {10, 20, 32, 32, 32, 32}, {3, 3, 4, 4, 4, 4},              {1, 1, 2, 2, 2, 2},
  };
  for (const Case &c : cases) {
    Loaded l = load(in_temp(ppm(c.w, c.h), "p.ppm"));
    ASSERT_NE(l.im, nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(l.im->width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(l.im->height, c.height);
    EXPECT_EQ(l.im->rows, c.rows);
    EXPECT_EQ(l.im->cols, c.cols);
    // The size counts texels, not bytes.
    EXPECT_EQ(l.im->texturesize, c.rows * c.cols);
  }
  // Sides are rounded up to a power of two, as 33 to 64, but stop at 4096.
  EXPECT_EQ(texture_side(6000), 4096);
  EXPECT_EQ(texture_side(33), 64);
}

TEST(ImageReader, ResamplingTakesTheNearestSampleTowardZero) {
  Loaded l = load(in_temp(ppm(10, 20), "p.ppm"));
  ASSERT_NE(l.im, nullptr);
  // row 31 of 32 comes from trunc(20 * 31 / 32) = 19, column 31 from trunc(10 * 31 / 32) = 9
  EXPECT_EQ(pixel(l.im, 31, 31), (std::vector<int>{9, 19, 7}));
  // Row 5 comes from trunc(20 * 5 / 32) = 3 and column 7 from trunc(10 * 7 / 32) = 2. The pixel
  // holds column, then row.
  EXPECT_EQ(pixel(l.im, 5, 7), (std::vector<int>{2, 3, 7}));
}

// A tall thin picture resamples into a 4096 x 4096 square; what is kept must
// follow the few kilobytes of the picture, not the square.
TEST(ImageReader, ResampledPicturesKeepMemoryOfTheirOwnSize) {
  long before = peak_kb();
  for (int k = 0; k < 10; k++) {
    // A height of 2049 is just past 2048, so the side becomes 4096. At three bytes a pixel such a
    // square takes 48 megabytes, and ten of them would far exceed the margin. The names differ so
    // that each picture is really loaded.
    Loaded l = load(in_temp(ppm(1, 2049), "tall" + std::to_string(k) + ".ppm"));
    ASSERT_NE(l.im, nullptr) << l.output;
    EXPECT_EQ(l.im->rows, 4096);
  }
  EXPECT_LT(peak_kb() - before, QZ_TEST_MEMORY_MARGIN_KB);
}

TEST(ImageReader, PnmFormsStoreTheirSamples) {
  // The raw pixmap is split into several literals because a hex escape would otherwise take in the
  // letters after it. Plain samples are not scaled by maxval: 299 keeps its low 8 bits, 299 - 256
  // = 43. The data that end early have 8 bytes, enough for four short numbers, so they pass the
  // length check and the last value read, 3, fills the rest.
  struct Case {
    const char *what;
    std::string file;
    std::vector<int> first, last;  // pixel (0,0) and (1,1)
  } cases[] = {
      {"raw pixmap with comment lines", std::string("P6\n# made\n# by hand\n2 2\n255\n") + "\x01\x02\x03" "abc" "def" "\xff\xfe\xfd",
       {1, 2, 3}, {255, 254, 253}},
      {"raw graymap fills all channels", "P5 2 2 255\n\x05\x06\x07\x08", {5, 5, 5}, {8, 8, 8}},
      {"plain pixmap keeps the low 8 bits", "P3\n2 2\n300\n1 2 3  4 5 6\n7 8 9\n10 11 299", {1, 2, 3}, {10, 11, 43}},
      {"plain graymap", "P2\n2 2 255\n9\n8 7 6", {9, 9, 9}, {6, 6, 6}},
      {"plain data that end early repeat the last values", "P2\n2 2\n255\n4   3   ", {4, 4, 4}, {3, 3, 3}},
  };
  for (const Case &c : cases) {
    Loaded l = load(in_temp(c.file, "p.pnm"));
    ASSERT_NE(l.im, nullptr) << c.what << l.output;
    EXPECT_EQ(pixel(l.im, 0, 0), c.first) << c.what;
    EXPECT_EQ(pixel(l.im, 1, 1), c.last) << c.what;
    EXPECT_EQ(l.output, "") << c.what;
  }
}

TEST(ImageReader, BadPicturesAreRefusedWithOneLine) {
  struct Case {
    const char *what, *file, *message;
  } cases[] = {
      {"plain bitmap", "P1\n2 2\n0 1 1 0", "ERROR: Bad PBM image file '%s'.\n"},
      {"raw bitmap", "P4\n8 1\n\x55", "ERROR: Bad PBM image file '%s'.\n"},
      {"zero width", "P6\n0 2\n255\n", "ERROR: Bad image header in '%s'.\n"},
      {"missing height", "P6\n2\n", "ERROR: Bad image header in '%s'.\n"},
      {"zero maxval", "P5\n2 2\n0\nabcd", "ERROR: Bad image header in '%s'.\n"},
      {"maxval past 16 bits", "P5\n2 2\n70000\nabcd", "ERROR: Bad image header in '%s'.\n"},
      {"absurd size", "P6\n99999999999 99999999999\n255\n", "Image too large.\n"},
      {"too many pixels", "P6\n50000 50000\n255\n", "Image too large.\n"},
  };
  for (const Case &c : cases) {
    std::string path = in_temp(c.file, "bad.pnm");
    Loaded l = load(path);
    EXPECT_EQ(l.im, nullptr) << c.what;
    char expected[512];
    // The message serves as the format. Those without %s simply ignore the path.
    snprintf(expected, sizeof expected, c.message, path.c_str());
    EXPECT_EQ(l.output, expected) << c.what;
  }
  // A refused picture must not stay in the list, or a later request for its path would find it.
  EXPECT_EQ(QZimage_list, nullptr);
}

// Data too short for the picture's samples are refused before its pixels are
// allocated, so a header alone costs nothing.
TEST(ImageReader, DataThatCannotFillThePictureAreRefused) {
  const char *const files[] = {
      "P6\n6000 6000\n255\n",
      "P5\n6000 6000\n255\n",
      "P3\n6000 6000\n255\n",
      "P2\n6000 6000\n255\n1 2 3 4 5 6 7 8 9",
      "P6\n2 2\n255\nabcdef\x10",  // one byte short
      "P3\n1 1\n255\n1 2",          // fewer bytes than three numbers take
  };
  // The pixels of a 6000 x 6000 picture take 108000000 bytes, more than the margin, so allocating
  // them before the length check would show up here.
  long before = peak_kb();
  for (const char *file : files) {
    std::string path = in_temp(file, "short.pnm");
    Loaded l = load(path);
    EXPECT_EQ(l.im, nullptr) << file;
    EXPECT_EQ(l.output, "ERROR: Image data too short in '" + path + "'.\n") << file;
  }
  EXPECT_LT(peak_kb() - before, QZ_TEST_MEMORY_MARGIN_KB);
  EXPECT_EQ(QZimage_list, nullptr);
}

TEST(ImageReader, SecondRequestGetsTheLoadedRecord) {
  std::string path = in_temp(ppm(4, 4), "p.ppm");
  Loaded first = load(path);
  unlink(path.c_str());  // nothing is read again
  Loaded second = load(path);
  EXPECT_EQ(first.had, 0);
  EXPECT_EQ(second.had, 1);
  EXPECT_EQ(second.im, first.im);
  // The second request must not use up another texture number.
  EXPECT_EQ(TextureNumber, 1);
  EXPECT_STREQ(first.im->name, path.c_str());
}

TEST(ImageReaderDeathTest, MissingFileEndsTheProgram) {
  int had;
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. It
  // matches standard error only, hence TO_STDERR.
  EXPECT_EXIT(TO_STDERR(QZread_any_image_file_resizable("/nonexistent/p.ppm", &had)), testing::ExitedWithCode(1),
              "ERROR: Could not open '/nonexistent/p.ppm'.");
}

// ---- The converter ----

// A PNG made by the converter tools themselves, under a name full of shell
// syntax: it must reach the converter as one plain argument.
TEST(ImageConverter, OtherFormatsAreConvertedWithoutAShell) {
  std::string dir = make_temp_dir();
  write_file(dir + "/in.ppm", ppm(4, 4));
  std::string name = dir + "/a b;touch pwned $(touch pwned2).png";
  // This command does go through a shell, and the single quotes keep the special characters in the
  // name literal. The reader under test gets the bare name.
  std::string cmd = "pnmtopng '" + dir + "/in.ppm' > '" + name + "' 2>/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0) << "netpbm tools missing (tools/setup.sh installs them)";
  Loaded l = load(name);
  ASSERT_NE(l.im, nullptr) << l.output;
  EXPECT_STREQ(l.im->name, name.c_str());
  EXPECT_EQ(pixel(l.im, 3, 2), (std::vector<int>{2, 3, 7}));
  EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
  EXPECT_NE(access("pwned2", F_OK), 0);
}

TEST(ImageConverter, UnconvertibleFileIsReported) {
  // The length is given because the first byte is zero, which would otherwise end the string at
  // once.
  std::string path = in_temp(std::string("\x00\x01\x02\x9f garbage \xff\xfe", 15), "junk.gif");
  Loaded l = load(path);
  EXPECT_EQ(l.im, nullptr);
  EXPECT_EQ(l.output, "ERROR: Could not read or convert '" + path + "'.\n");
}

// ---- Compressed pictures ----

TEST(ImageKpx, CompressedPictureIsDecodedInMemory) {
  Loaded l = load(in_temp(kpx_file(ppm(8, 8), 2, 50), "p.kpx"));
  ASSERT_NE(l.im, nullptr) << l.output;
  EXPECT_EQ(pixel(l.im, 6, 5), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(l.im->rows, 32);
}

// These failures return null with a message, unlike the death tests below. Decoded data that are
// not PNM are refused and not handed to the converter.
TEST(ImageKpx, FailuresWithoutExit) {
  struct Case {
    const char *what, *text, *message;
  } cases[] = {
      {"not a PNM picture (never converted)", "GIF89a....", "ERROR: Could not read or convert '%s'.\n"},
      {"bitmap", "P4\n8 1\n\x55", "ERROR: Bad PBM image file '%s'.\n"},
      {"data end inside the header", "P6\n4", "ERROR: Bad image header in '%s'.\n"},
      {"nothing at all", "", "ERROR: Could not read or convert '%s'.\n"},
  };
  for (const Case &c : cases) {
    std::string path = in_temp(kpx_file(c.text, 1), "p.kpx");
    Loaded l = load(path);
    EXPECT_EQ(l.im, nullptr) << c.what;
    char expected[512];
    snprintf(expected, sizeof expected, c.message, path.c_str());
    EXPECT_EQ(l.output, expected) << c.what;
  }
}

// A global, because an atexit handler takes no arguments.
long memory_baseline_kb = 0;
// At the exit of a death-test child: status 3 when its peak memory grew by
// more than the margin, so that the expected status 1 is not seen.
void exit_3_if_memory_grew() {
  // exit must not be called again from an exit handler. _exit ends the child at once and replaces
  // its status with 3.
  if (peak_kb() - memory_baseline_kb > QZ_TEST_MEMORY_MARGIN_KB) _exit(3);
}

TEST(ImageKpxDeathTest, TooShortDataEndTheProgramBeforeThePixelsAreAllocated) {
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {"P6\n4000 4000\n255\n", "Image Buffer too small. 17<48000017"},
      {"P5\n4000 4000\n255\nabc", "Image Buffer too small. 20<16000017"},
      {"P3\n4000 4000\n255\n1 2 3", "Image Buffer too small\\."},
  };
  int had;
  for (const Case &c : cases) {
    std::string path = in_temp(kpx_file(c.text, 1), "p.kpx");
    // The baseline and the handler are set inside the statement, so they belong to the child and
    // measure only its own growth.
    EXPECT_EXIT(
        {
          memory_baseline_kb = peak_kb();
          atexit(exit_3_if_memory_grew);
          TO_STDERR(QZread_any_image_file_resizable(path.c_str(), &had));
        },
        testing::ExitedWithCode(1), c.message)
        << c.text;
  }
}

TEST(ImageKpxDeathTest, FatalCompressedPictures) {
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {"P6\n2 2\n255\nabcdefghi", "Image Buffer too small. 20<23"},
      {"P3\n2 2\n255\n1 2 3 4", "Image Buffer too small\\."},
      {"P6\n5001 5000\n255\n", "Image too large\\."},
  };
  int had;
  for (const Case &c : cases) {
    std::string path = in_temp(kpx_file(c.text, 1), "p.kpx");
    EXPECT_EXIT(TO_STDERR(QZread_any_image_file_resizable(path.c_str(), &had)), testing::ExitedWithCode(1),
                c.message)
        << c.text;
  }
  // Written directly, without kpx_file, so that the decoder itself rejects the contents.
  std::string corrupt = in_temp("eb?", "c.kpx");
  EXPECT_EXIT(TO_STDERR(QZread_any_image_file_resizable(corrupt.c_str(), &had)), testing::ExitedWithCode(1),
              "Error3: This does not look");
}

}  // namespace
