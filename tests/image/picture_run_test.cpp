// End-to-end: the real viewer shows a picture quad from a plain script and
// from the same script stored compressed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/kpx_encoder.h"
#include "support/support.h"

namespace {

bool near(const Rgb &p, int r, int g, int b) {
  return std::abs(p.r - r) < 12 && std::abs(p.g - g) < 12 && std::abs(p.b - b) < 12;
}

// The board spans 16 units 40 units away: about 275 pixels, centred.
void expect_upright_picture(const std::string &dir, const std::string &output) {
  Ppm frame = read_ppm(dir + "/picture00001.ppm");
  ASSERT_EQ(frame.width, 800) << output;
  ASSERT_EQ(frame.height, 500) << output;
  EXPECT_TRUE(near(frame.rgb(332, 182), 255, 0, 0)) << "red top left";
  EXPECT_TRUE(near(frame.rgb(468, 182), 0, 255, 0)) << "green top right";
  EXPECT_TRUE(near(frame.rgb(332, 318), 0, 0, 255)) << "blue bottom left";
  EXPECT_TRUE(near(frame.rgb(468, 318), 255, 255, 255)) << "white bottom right";
  EXPECT_TRUE(near(frame.rgb(5, 5), 76, 76, 153)) << "background";
  for (const char *complaint : {"Error", "ERROR", "Warning", "Unexpected"})
    EXPECT_EQ(output.find(complaint), std::string::npos) << complaint << " in:\n" << output;
}

TEST(PictureRun, PlainScriptShowsThePictureQuad) {
  std::string dir = make_temp_dir();
  write_file(dir + "/picture.dat", read_file(fixture_path("picture.dat")));
  write_file(dir + "/quadrants.ppm", quadrant_ppm(32));
  RunResult r =
      run_qz3d({"-offscreen", "-movie", "-frames", "2", "-fixed_period", "0.1", "picture.dat"}, dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  expect_upright_picture(dir, r.output);
}

// A scene kept with its picture in a folder of its own runs from elsewhere;
// a picture of the same name in the working directory wins.
TEST(PictureRun, PictureIsFoundBesideTheScriptUnlessTheWorkingDirectoryHasIt) {
  for (bool also_here : {false, true}) {
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/scene").c_str(), 0755), 0);
    write_file(dir + "/scene/picture.dat", read_file(fixture_path("picture.dat")));
    write_file(dir + "/scene/quadrants.ppm", also_here ? std::string("P6\n1 1\n255\n\0\0\0", 15) : quadrant_ppm(32));
    if (also_here) write_file(dir + "/quadrants.ppm", quadrant_ppm(32));
    RunResult r = run_qz3d({"-offscreen", "-movie", "-frames", "2", "-fixed_period", "0.1", "scene/picture.dat"},
                           dir, "y\n");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_upright_picture(dir, r.output);
  }
}

// Compressed streams know no comments, so the fixture's first line is left out.
TEST(PictureRun, CompressedScriptIsReadWholeAndShown) {
  std::string dir = make_temp_dir();
  std::string script = read_file(fixture_path("picture.dat"));
  script = script.substr(script.find('\n') + 1);
  write_file(dir + "/scene.kpx", kpx_file(script, 3, 200));
  write_file(dir + "/quadrants.ppm", quadrant_ppm(32));
  RunResult r =
      run_qz3d({"-offscreen", "-movie", "-frames", "2", "-fixed_period", "0.1", "scene.kpx"}, dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Reading KPX file 'scene.kpx'\n"), std::string::npos) << r.output;
  expect_upright_picture(dir, r.output);
}

// A 3 x 2 picture becomes a 4 x 4 texture by nearest samples: on the board the
// columns show picture columns 0, 0, 1, 2 and the rows picture rows 0, 0, 1, 1.
TEST(PictureRun, ResampledPictureShowsItsNearestSamples) {
  std::string dir = make_temp_dir();
  write_file(dir + "/picture.dat", read_file(fixture_path("picture.dat")));
  const unsigned char colours[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                          {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}}};
  std::string ppm = "P6\n3 2\n255\n";
  for (const auto &row : colours)
    for (const auto &c : row) ppm += {char(c[0]), char(c[1]), char(c[2])};
  write_file(dir + "/quadrants.ppm", ppm);
  RunResult r =
      run_qz3d({"-offscreen", "-movie", "-frames", "2", "-fixed_period", "0.1", "picture.dat"}, dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  Ppm frame = read_ppm(dir + "/picture00001.ppm");
  ASSERT_EQ(frame.width, 800) << r.output;
  const int xs[4] = {296, 365, 434, 503}, ys[4] = {147, 216, 284, 353};  // cell centres
  const int picture_col[4] = {0, 0, 1, 2}, picture_row[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      const unsigned char *c = colours[picture_row[i]][picture_col[j]];
      EXPECT_TRUE(near(frame.rgb(xs[j], ys[i]), c[0], c[1], c[2])) << "cell row " << i << " column " << j;
    }
}

// The image tag's fatal forms end the run with their message.
TEST(PictureRun, MalformedImageBlocksEndTheRun) {
  struct Case {
    const char *block, *message;
    int status;
  } cases[] = {
      {"<image>q.ppm\n<slc 0 0/><col 1 0 0/>", "Error: unexpected tag ( 1 0 0/) not 'vrt' in 1 image quad.\n", 1},
      {"<image>q.ppm\n<vrt 0 0 0/><vrt 1 0 0/><vrt 1 1 0/><vrt 0 1 0/><end/>",
       "Error: unexpected closing tag (end/) not '/image' in image line.\n", 1},
      {"<image>q.ppm\n<slc x=0.5 y=0.5/><vrt x=1 y=2 z=oops/><vrt 0 0 0/><vrt 0 0 0/><vrt 0 0 0/></image>",
       "Error: Reading image slc_x 'x'\nError: Reading image z 'oops/'\n", 0},
      {"<image>missing.ppm\n", "ERROR: Could not open 'missing.ppm'.\n", 1},
  };
  for (const Case &c : cases) {
    std::string dir = make_temp_dir();
    write_file(dir + "/q.ppm", quadrant_ppm(4));
    write_file(dir + "/s.dat", std::string("<def_obj>a\n") + c.block + "\n</def_obj>\n");
    RunResult r = run_qz3d({"-offscreen", "-frames", "1", "s.dat"}, dir);
    EXPECT_EQ(r.status, c.status) << c.block << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.block << "\n" << r.output;
  }
}

}  // namespace
