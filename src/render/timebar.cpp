// The timeline bar, drawn at the end of the overlay pass in window pixels:
// a dark strip with the density of event starts, the time axis read so far,
// round time labels, the read-ahead edge and the clock's cursor with its
// value; and the typed go-to-time above it. Nothing is drawn, and no GL state
// touched, while neither is shown.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "render/render.h"
#include "text/text.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

// Rows of the strip, counted from the window's bottom.
constexpr int density_bottom = 2, density_rows = 8;
constexpr int track_bottom = 10, track_rows = 2;
constexpr int tick_rows = 2;
constexpr int text_top = 22;           // labels hang from here
constexpr float label_size = 0.8f;     // 7 pixels to a capital
constexpr float entry_size = 1.0f;
constexpr int label_spacing = 60;      // pixels between round labels at least

constexpr PixelColour band_colour = {20, 20, 28};
constexpr PixelColour density_colour = {90, 160, 230};
constexpr PixelColour read_colour = {110, 110, 130};
constexpr PixelColour unread_colour = {50, 50, 60};
constexpr PixelColour label_colour = {200, 200, 200};
constexpr PixelColour edge_colour = {80, 220, 120};
constexpr PixelColour cursor_colour = {255, 170, 0};

void set_colour(PixelColour c) { glColor3ub(c.r, c.g, c.b); }

void fill(int x0, int y0, int x1, int y1, PixelColour c) {
  set_colour(c);
  glRecti(x0, y0, x1, y1);
}

// The bin at a position counted in bins, kept inside the bins (the clock can
// run far past the latest start).
int bin_index(double at) { return int(std::clamp(at, 0.0, double(QZ_MARK_BINS - 1))); }

// Events starting under each column of the axis: column i holds the times
// that QZ_bar_x_of_time rounds to it.
std::vector<unsigned long long> starts_per_column(int x0, int x1) {
  const TimelineMarks &m = QZ_timeline_marks;
  std::vector<unsigned long long> counts(size_t(x1 - x0 + 1), 0);
  double per_column = QZ_bar_span() / double(std::max(1, x1 - x0));
  for (size_t i = 0; i < counts.size(); i++) {
    double t0 = std::max(0.0, per_column * (double(i) - 0.5)), t1 = per_column * (double(i) + 0.5);
    int b0 = bin_index(t0 / m.bin_width);
    int b1 = std::max(b0, bin_index(std::ceil(t1 / m.bin_width) - 1));
    for (int b = b0; b <= b1; b++) counts[i] += m.bins[b];
  }
  return counts;
}

// Busy stretches stand tall; any start at all shows at least one row.
void draw_density(int x0, int x1) {
  std::vector<unsigned long long> counts = starts_per_column(x0, x1);
  unsigned long long most = *std::max_element(counts.begin(), counts.end());
  if (most == 0) return;
  set_colour(density_colour);
  for (size_t i = 0; i < counts.size(); i++) {
    if (counts[i] == 0) continue;
    int rows = std::max(1, int(std::lround(double(density_rows) * double(counts[i]) / double(most))));
    glRecti(x0 + int(i), density_bottom, x0 + int(i) + 1, density_bottom + rows);
  }
}

// The smallest of 1, 2 and 5 times a power of ten that keeps labels apart.
double label_step(double span, int pixels) {
  double least = span * label_spacing / std::max(1, pixels);
  double power = std::pow(10.0, std::floor(std::log10(least)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= least) return m * power;
  return 10 * power;
}

void draw_labels(int x0, int x1) {
  double span = QZ_bar_span();
  double step = label_step(span, x1 - x0);
  for (int k = 0; k * step <= span; k++) {
    int x = QZ_bar_x_of_time(k * step, WindowSizeX);
    char text[32];
    snprintf(text, sizeof text, "%g", k * step);
    fill(x, track_bottom + track_rows, x + 1, track_bottom + track_rows + tick_rows, label_colour);
    if (x + 2 + pixel_text_width(text, label_size) <= float(x1))
      draw_pixel_text(float(x + 2), text_top, text, label_size, label_colour);
  }
}

// The axis lit up to the read-ahead edge.
void draw_track(int x0, int x1, int ex) {
  fill(x0, track_bottom, ex + 1, track_bottom + track_rows, read_colour);
  if (ex < x1) fill(ex + 1, track_bottom, x1 + 1, track_bottom + track_rows, unread_colour);
}

void draw_edge(int ex) { fill(ex, density_bottom, ex + 1, track_bottom + track_rows + tick_rows, edge_colour); }

// The value sits right of the cursor where it fits, else left of it, on a
// patch of the band so that labels under it do not show through.
void draw_cursor(int x1) {
  int cx = QZ_bar_x_of_time(Tnow, WindowSizeX);
  fill(cx - 1, 0, cx + 1, QZ_BAR_HEIGHT, cursor_colour);
  char text[32];
  snprintf(text, sizeof text, "%.2f", Tnow);
  float w = pixel_text_width(text, label_size);
  float tx = float(cx + 3) + w <= float(x1) ? float(cx + 3) : float(cx - 3) - w;
  fill(int(tx) - 1, track_bottom + track_rows + 1, int(std::ceil(tx + w)) + 1, QZ_BAR_HEIGHT, band_colour);
  draw_pixel_text(tx, text_top, text, label_size, cursor_colour);
}

void draw_bar() {
  int x0 = QZ_BAR_MARGIN, x1 = WindowSizeX - 1 - QZ_BAR_MARGIN;
  fill(0, 0, WindowSizeX, QZ_BAR_HEIGHT, band_colour);
  double edge = QZ_bar_script_read_whole() ? QZ_bar_span() : QZ_timeline_marks.read_edge;
  int ex = QZ_bar_x_of_time(edge, WindowSizeX);
  draw_density(x0, x1);
  draw_track(x0, x1, ex);
  draw_labels(x0, x1);
  draw_edge(ex);
  draw_cursor(x1);
}

// "Go to time: 12.5_" on a patch of band colour, above the bar when it shows.
void draw_time_entry() {
  char text[64];
  snprintf(text, sizeof text, "Go to time: %s_", QZ_time_entry);
  int bottom = QZ_timeline_bar_shown ? QZ_BAR_HEIGHT : 0;
  int top = bottom + 14;
  fill(0, bottom, int(std::ceil(pixel_text_width(text, entry_size))) + 2 * QZ_BAR_MARGIN, top, band_colour);
  draw_pixel_text(float(QZ_BAR_MARGIN), float(top - 2), text, entry_size, cursor_colour);
}

}  // namespace

float pixel_text_width(const char *text, float size) { return float(strlen(text)) * QZ_CELL_COLUMNS * 0.8f * size; }

// Text whose capitals' tops are at row top.
void draw_pixel_text(float x, float top, const char *text, float size, PixelColour c) {
  set_colour(c);
  glPushMatrix();
  glTranslatef(x, top, 0);
  glBegin(GL_LINES);
  draw_vector_text(text, size);
  glEnd();
  glPopMatrix();
}

// Window pixels, flat colours, nothing of the scene's lighting, fog or blending.
void begin_pixel_drawing() {
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
  for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_LINE_SMOOTH, GL_TEXTURE_2D, GL_CULL_FACE})
    glDisable(cap);
  glLineWidth(1);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, WindowSizeX, 0, WindowSizeY, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void end_pixel_drawing() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void QZ_DrawTimelineBar() {
  QZ_bar_note_frame();
  if (!QZ_timeline_bar_shown && !QZ_time_entry_open) return;
  begin_pixel_drawing();
  if (QZ_timeline_bar_shown) draw_bar();
  if (QZ_time_entry_open) draw_time_entry();
  end_pixel_drawing();
}
