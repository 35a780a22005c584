// Valid pictures cut at every length and with random bytes flipped: a PNM
// picture is loaded or refused with one line; a compressed picture is loaded,
// refused with one line, or ends the program with its message, as described,
// and never crashes.
#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "input/kpx.h"
#include "support/faults.h"
#include "support/kpx_encoder.h"
#include "support/support.h"

namespace {

struct Loaded {
  Image *im = nullptr;
  std::string output;
};

Loaded load(const std::string &path) {
  Loaded l;
  int had = 0;
  l.output = output_of([&] { l.im = QZread_any_image_file_resizable(path.c_str(), &had); });
  return l;
}

const std::string sample_p6 = "P6\n3 2\n255\n" + std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x10\x20\x30\x40\x50\x60\x70\x80\x90", 18);

TEST(PictureFaults, DamagedPnmPictureIsLoadedOrRefusedWithOneLine) {
  const std::string pictures[] = {
      "P3\n# two by two\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n",
      "P5\n4 1\n255\n\x01\x7f\x80\xff",
      sample_p6,
  };
  const std::string dir = make_temp_dir();
  for (const std::string &picture : pictures) {
    // The first two bytes name the format; without them the file is one for
    // the converter, whose failures have tests of their own.
    for (const DamagedCopy &copy : damaged_copies(picture, 2, 1000, 2)) {
      std::string path = dir + "/p.ppm";
      write_file(path, copy.bytes);
      Loaded l = load(path);
      std::string what = picture.substr(0, 2) + ", " + copy.what;
      if (l.im) {
        EXPECT_GT(l.im->width, 0) << what;
        EXPECT_EQ(l.im->width, l.im->height) << what;  // resampled to a square texture
      } else {
        EXPECT_EQ(lines_of(l.output).size(), 1u) << what << "\n" << l.output;
      }
      image_reset();  // the next copy has the same name
    }
  }
}

// Exits with 42 when the reader returned, so that a return and the
// described end of the program (status 1) are both told from a crash.
void load_then_exit(const std::string &path) {
  int had = 0;
  Image *im = QZread_any_image_file_resizable(path.c_str(), &had);
  fflush(stdout);
  _exit(im || had == 0 ? 42 : 43);
}

bool returned_or_ended(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 42 || WEXITSTATUS(status) == 1);
}

// A copy that does not decode ends the program at once, right after the
// decoder's own message (if any): that much is checked in this process. The
// copies that decode are read whole in a child.
bool decodes(const std::string &path, const std::string &what) {
  unsigned char *data = nullptr;
  long size = 0;
  int ok = 0;
  std::string out = output_of([&] { ok = QZKpx_Decompress_File2Buffer(path.c_str(), &data, &size); });
  delete[] data;
  if (!ok) {
    EXPECT_LE(lines_of(out).size(), 2u) << what << "\n" << out;
  }
  return ok == 1;
}

TEST(PictureFaultsDeathTest, DamagedCompressedPictureLoadsOrEndsWithAMessage) {
  // The reading needs no window, so the child can be a plain fork: a fresh
  // process per copy would make a thousand copies slow.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string file = kpx_file(sample_p6, 2, 12);
  const std::string dir = make_temp_dir();
  for (const DamagedCopy &copy : damaged_copies(file, 0, 1000)) {
    std::string path = dir + "/p.kpx";
    write_file(path, copy.bytes);
    if (decodes(path, copy.what)) {
      EXPECT_EXIT(TO_STDERR(load_then_exit(path)), returned_or_ended, "") << copy.what;
    }
  }
}

}  // namespace
