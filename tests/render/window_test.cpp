// The viewer window in a real headless context: size, title, fixed GL state,
// the camera loaders, error reporting and the size message.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include "app/app.h"
#include "platform/platform.h"
#include "render/render.h"
#include "support.h"

namespace {

TEST(Window, DefaultClientSizeAndTitle) {
  open_test_window();
  int w = 0, h = 0;
  platform_window_client_size(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 500);
  EXPECT_STREQ(platform_window_title(), "VuzorA-Zeraru");
  GLint depth = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_GE(depth, 16);
}

TEST(Window, OneFrameShowsTheClearColour) {
  open_test_window();
  QZ_DrawFrame();  // a new background colour shows from the frame after it is set
  QZ_DrawFrame();
  // The frame has been swapped; read what the window shows.
  glReadBuffer(GL_FRONT);
  unsigned char p[3] = {0, 0, 0};
  glReadPixels(400, 250, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  EXPECT_NEAR(p[0], 0.3 * 255, 1.5);
  EXPECT_NEAR(p[1], 0.3 * 255, 1.5);
  EXPECT_NEAR(p[2], 0.6 * 255, 1.5);
}

TEST(Window, LightingFogAndBlendState) {
  open_test_window();
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  for (GLenum l : {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2}) EXPECT_TRUE(glIsEnabled(l));
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  GLfloat density = 0;
  glGetFloatv(GL_FOG_DENSITY, &density);
  EXPECT_FLOAT_EQ(density, 0.0002f);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLint src = 0, dst = 0;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_DST_ALPHA);
  GLfloat attenuation = 0;
  glGetLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &attenuation);
  EXPECT_FLOAT_EQ(attenuation, 1e-6f);
}

TEST(Window, FogOffAndBlendOn) {
  enable_fog = 0;
  BLEND = 1;
  open_test_window();
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  GLint dst = 0;
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}

// With -aspect_ratio 2 an 800 by 500 window is projected with the ratio 3.2.
TEST(Window, ViewBoxAppliesTheAspectFactor) {
  open_test_window();
  AspectAngle = 2;
  QZsetViewBox(90, 800.0f / 500.0f, 1, 100);
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  // For gluPerspective, m[0] = f / aspect and m[5] = f.
  EXPECT_NEAR(m[5] / m[0], 3.2, 1e-5);
}

TEST(Window, CameraPositionMultipliesTheModelView) {
  open_test_window();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  QZsetCameraPosition(0, 0, 10, 0, 0, 0, 0, 1, 0);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_FLOAT_EQ(m[14], -10);  // the eye 10 units back along z
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST(Window, SniffErrorsReportsPendingErrorsWithTheCallersTag) {
  open_test_window();
  glEnable(0xFFFF);  // invalid enum; this driver keeps one pending error at a time
  testing::internal::CaptureStdout();
  int count = snifferrors(300);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GL error 300: invalid enumerant\n");
  EXPECT_EQ(count, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(snifferrors(300), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Window, SizeMessageSetsSizeAndViewport) {
  open_test_window();
  QZverbose = 1;
  testing::internal::CaptureStdout();
  platform_post_message({PM_SIZE, 0, 1024, 768});
  QZ_PumpMessages();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "resized window 1024 768\n");
  EXPECT_EQ(WindowSizeX, 1024);
  EXPECT_EQ(WindowSizeY, 768);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 1024);
  EXPECT_EQ(vp[3], 768);
}

TEST(Window, FailureShowsTheMessageAndExitsWithOne) {
  // A video driver that does not exist fails at the first step.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to stdout; the death test reads stderr
        platform_use_offscreen(true);
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        QZinitWindow(800, 500, 0, nullptr);
      },
      testing::ExitedWithCode(1), "^Failed To Register The Window Class.\n$");
}

// Memory in use. Under AddressSanitizer the resident size mostly measures the
// quarantine of freed blocks, so the allocator's count of live bytes stands in.
long resident_kib() {
#ifdef __SANITIZE_ADDRESS__
  return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  std::string status = read_file("/proc/self/status");
  return std::stol(status.substr(status.find("VmRSS:") + 6));
#endif
}

// An offscreen swap submits nothing by itself; unflushed frames would pile up
// in the driver, a few kilobytes each, for as long as the viewer runs.
TEST(Window, SwappedFramesDoNotPileUpInMemory) {
  open_test_window(64, 64);
  auto frame = [] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 30; i++) {
      glVertex3f(-1, -1, 0);
      glVertex3f(1, -1, 0);
      glVertex3f(0, 1, 0);
    }
    glEnd();
    platform_swap_buffers();
  };
  // Unflushed, 3000 frames grow by about 23 MB; the margin absorbs the
  // driver's worker threads taking memory late on a loaded machine.
  for (int i = 0; i < 300; i++) frame();
  const long before = resident_kib();
  for (int i = 0; i < 3000; i++) frame();
  EXPECT_LT(resident_kib() - before, 6 * 1024);
}

// The first captured frame shows the background set at start-up, whether the
// run draws from the start or only from -from on; with -from the background
// is the one a run from the start would show at that frame.
TEST(WindowRun, FirstCapturedFrameShowsTheBackground) {
  const std::string red = "<bgcolor r=0.8 g=0.2 b=0/>\n";
  struct Case {
    const char *what;
    std::vector<std::string> extra;
    std::string script;
    Rgb background;
  } cases[] = {
      {"bgcolor tag", {}, red, {204, 51, 0}},
      {"default background", {}, "<nop>\n", {76, 76, 153}},
      {"-from", {"-from", "2"}, red, {204, 51, 0}},
      {"bgcolor read while frames are skipped", {"-from", "5", "-flt", "1"},
       red + "<camera_point 3 4 0 0 0/>\n<bgcolor r=0 g=0.6 b=0.2/>\n", {0, 153, 51}},
  };
  for (const Case &c : cases) {
    std::string dir = make_temp_dir();
    write_file(dir + "/s.dat", c.script);
    std::vector<std::string> args = {"-offscreen",  "-movie", "-fixed_period", "0.1", "-frames", "2",
                                     "-windowsz_x", "200",    "-windowsz_y",   "125"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("s.dat");
    RunResult r = run_qz3d(args, dir, "y\n");
    ASSERT_EQ(r.status, 0) << c.what << r.output;
    Ppm frame = read_ppm(dir + "/picture00000.ppm");
    ASSERT_EQ(frame.width, 200) << c.what << r.output;
    for (const auto &[x, y] : {std::pair{5, 5}, std::pair{100, 62}, std::pair{195, 120}}) {
      Rgb p = frame.rgb(x, y);
      EXPECT_TRUE(std::abs(p.r - c.background.r) <= 1 && std::abs(p.g - c.background.g) <= 1 &&
                  std::abs(p.b - c.background.b) <= 1)
          << c.what << ": pixel " << x << "," << y << " is " << p.r << " " << p.g << " " << p.b;
    }
  }
}

}  // namespace

// The camera tags' loading: the record, and the projection at once.
TEST(Window, CameraTagsLoadTheRecordAndTheProjection) {
  open_test_window(800, 400);
  QZ3D_Set_Camera(90, 1, 100, 0, 50, 300, 1, 2, 3);
  EXPECT_EQ(CameraPosition.fov, 90);
  EXPECT_EQ(CameraPosition.minZ, 1);
  EXPECT_EQ(CameraPosition.maxZ, 100);
  EXPECT_EQ(CameraPosition.cy, 50);
  EXPECT_EQ(CameraPosition.cz, 300);
  EXPECT_EQ(CameraPosition.px, 1);
  EXPECT_EQ(CameraPosition.pz, 3);
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_NEAR(m[5], 1, 1e-5);    // 1 / tan(fov / 2)
  EXPECT_NEAR(m[0], 0.5, 1e-5);  // the window is twice as wide as high
  QZ3D_Set_Camera_Lens(60, 2, 50);
  EXPECT_EQ(CameraPosition.fov, 60);
  EXPECT_EQ(CameraPosition.cz, 300);
}
