// The timeline bar read back from a real headless frame: where its cursor,
// density strip and read-ahead edge land, how high the strip is, and that a
// hidden bar leaves the frame as it was.
#include <GL/gl.h>

#include <string>

#include "core/settings.h"
#include "input/streams.h"
#include "render/render.h"
#include "support.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

constexpr int W = 400, H = 200;
const Rgb background = {0, 0, 0};
const Rgb band = {20, 20, 28}, cursor = {255, 170, 0}, density = {90, 160, 230};
const Rgb read_track = {110, 110, 130}, unread_track = {50, 50, 60}, edge = {80, 220, 120};

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
std::string text(Rgb p) { return std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b); }

// Ten events at 50 s, one at 100 s, then five at 75 s: read last, so the
// read edge while the script is still being read.
void read_marks() {
  begin_queue_batch();
  for (int i = 0; i < 10; i++) note_timeline_mark(50, 50);
  note_timeline_mark(100, 100);
  for (int i = 0; i < 5; i++) note_timeline_mark(75, 75);
  end_queue_batch();
}

std::string frame_pixels() {
  QZ_DrawFrame();
  std::string pixels(size_t(W) * H * 3, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

class TimelineBarPixels : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window(W, H);
    clrcolor[0] = clrcolor[1] = clrcolor[2] = 0;  // the GL default, which the first frame clears with
    read_marks();
    Tnow = 25;
  }
  void expect_pixel(int x, int y, Rgb want, const char *what) {
    Rgb got = read_pixel(x, y);
    EXPECT_TRUE(got == want) << what << " at " << x << "," << y << ": " << text(got);
  }
};

// With every script read the span ends at 100 s: 0 s is column 6, 100 s column 393.
TEST_F(TimelineBarPixels, CursorDensityAndStripHeight) {
  QZ_timeline_bar_shown = 1;
  QZ_DrawFrame();
  int cx = QZ_bar_x_of_time(25, W);
  ASSERT_EQ(cx, 6 + 97);
  for (int y : {0, 12, QZ_BAR_HEIGHT - 1}) {
    expect_pixel(cx - 1, y, cursor, "cursor");
    expect_pixel(cx, y, cursor, "cursor");
  }
  expect_pixel(cx - 2, 5, band, "left of the cursor");
  expect_pixel(cx, QZ_BAR_HEIGHT, background, "the strip's first row above");
  expect_pixel(W / 2 + 60, QZ_BAR_HEIGHT - 1, band, "the strip's top row");
  expect_pixel(W / 2 + 60, QZ_BAR_HEIGHT, background, "the strip's first row above");
  int x50 = QZ_bar_x_of_time(50, W), x75 = QZ_bar_x_of_time(75, W);
  expect_pixel(x50, 2, density, "ten starts: full height");
  expect_pixel(x50, 9, density, "ten starts: full height");
  expect_pixel(x50 + 1, 2, band, "no starts beside them");
  expect_pixel(x75, 5, density, "five starts: half height");
  expect_pixel(x75, 6, band, "five starts: half height");
  expect_pixel(x75, 10, read_track, "everything is read");
  expect_pixel(QZ_bar_x_of_time(100, W), 12, edge, "read whole: the edge at the end");
}

TEST_F(TimelineBarPixels, ReadAheadEdgeWhileTheScriptIsRead) {
  filelist = test_stream(new_file_stream("still-reading.dat"));
  QZ_timeline_bar_shown = 1;
  QZ_DrawFrame();
  int ex = QZ_bar_x_of_time(75, W);
  expect_pixel(ex, 12, edge, "edge at the start read last");
  expect_pixel(ex - 20, 10, read_track, "read before the edge");
  expect_pixel(ex + 20, 10, unread_track, "not read after it");
  filelist = nullptr;
}

// Hidden, the bar costs not one pixel, now or in the next frame; shown, it
// changes only its strip.
TEST_F(TimelineBarPixels, HiddenBarLeavesTheFrameAlone) {
  std::string before = frame_pixels();
  QZ_timeline_bar_shown = 1;
  std::string shown = frame_pixels();
  QZ_timeline_bar_shown = 0;
  std::string after = frame_pixels();
  EXPECT_TRUE(before == after);
  size_t strip = size_t(W) * QZ_BAR_HEIGHT * 3;
  EXPECT_TRUE(shown.substr(strip) == before.substr(strip)) << "the rows above the strip";
  EXPECT_FALSE(shown.substr(0, strip) == before.substr(0, strip));
}

// The typed time shows above the bar, and alone at the bottom without it.
TEST_F(TimelineBarPixels, TypedTimeIsEchoedInTheOverlay) {
  QZ_time_entry_open = 1;
  QZ_DrawFrame();
  EXPECT_TRUE(read_pixel(2, 2) == band) << text(read_pixel(2, 2));
  QZ_timeline_bar_shown = 1;
  QZ_DrawFrame();
  expect_pixel(2, QZ_BAR_HEIGHT + 2, band, "the echo above the bar");
  expect_pixel(W - 20, QZ_BAR_HEIGHT + 2, background, "short of the window's width");
}

// The real viewer: -timeline puts the bar into every captured frame, over
// the bottom strip alone, and the scene above it is the scene without it.
TEST(TimelineBarRun, TimelineOptionShowsTheBarInCapturedFrames) {
  std::string plain = make_temp_dir(), with_bar = make_temp_dir();
  RunResult a = run_small_movie("animation.dat", plain, 3, "0.5");
  RunResult b = run_small_movie("animation.dat", with_bar, 3, "0.5", {"-timeline"});
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_EQ(a.output, b.output);
  int last_cursor = -1;
  for (int n = 0; n < 3; n++) {
    Ppm p = read_ppm(plain + "/" + movie_frame_name(n)), q = read_ppm(with_bar + "/" + movie_frame_name(n));
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(q.width, 200);
    size_t above = size_t(200) * (125 - QZ_BAR_HEIGHT) * 3;
    EXPECT_TRUE(p.pixels.substr(0, above) == q.pixels.substr(0, above)) << "frame " << n;
    EXPECT_TRUE(q.rgb(150, 124) == band) << "frame " << n << ": " << text(q.rgb(150, 124));
    EXPECT_FALSE(p.rgb(150, 124) == band);
    int x = 0;
    while (x < 200 && !(q.rgb(x, 124) == cursor)) x++;
    EXPECT_GT(x, last_cursor) << "frame " << n << ": the cursor moves on with the clock";
    last_cursor = x;
  }
}

}  // namespace
