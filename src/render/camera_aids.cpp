// The ground grid and axis triad in the scene pass, and the camera's labels
// in the overlay: what the camera keys and tags switch on (view/).
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "render/render.h"
#include "scene/scene.h"
#include "view/view.h"

namespace {

// About this many grid lines run from the origin to the scene's edge.
constexpr float lines_to_edge = 5;
constexpr float least_reach = 1;  // an empty or point-sized scene
constexpr float grid_grey = 0.45f;
constexpr float axis_width = 2;
constexpr float label_size = 1.0f;
constexpr int label_margin = 6;
constexpr int label_row = 14;  // pixels from one label's top to the next's
constexpr PixelColour label_colour = {255, 220, 0};

struct GridLayout {
  float spacing;
  float extent;  // lines run from -extent to +extent in x and z
};

// How far the scene reaches from the origin across the ground.
float ground_reach() {
  std::vector<const ObjectInstance *> instances = scene_pass_instances();
  if (instances.empty()) return least_reach;
  BoundingSphere s = instances_sphere(instances);
  float reach = std::max(std::fabs(s.centre[0]), std::fabs(s.centre[2])) + s.radius;
  return std::max(reach, least_reach);
}

// A spacing of 1, 2 or 5 times a power of ten, so that its label reads round.
GridLayout grid_layout() {
  float reach = ground_reach();
  double least = double(reach) / lines_to_edge;
  double power = std::pow(10.0, std::floor(std::log10(least)));
  double spacing = 10 * power;
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= least) {
      spacing = m * power;
      break;
    }
  return {float(spacing), float(std::ceil(double(reach) / spacing) * spacing)};
}

void draw_grid_lines(const GridLayout &g) {
  int n = int(std::lround(g.extent / g.spacing));
  glColor3f(grid_grey, grid_grey, grid_grey);
  glBegin(GL_LINES);
  for (int k = -n; k <= n; k++) {
    float at = float(k) * g.spacing;
    glVertex3f(at, 0, -g.extent);
    glVertex3f(at, 0, g.extent);
    glVertex3f(-g.extent, 0, at);
    glVertex3f(g.extent, 0, at);
  }
  glEnd();
}

void draw_axes(float length) {
  glLineWidth(axis_width);
  glBegin(GL_LINES);
  for (int a = 0; a < 3; a++) {
    float end[3] = {0, 0, 0}, colour[3] = {0, 0, 0};
    end[a] = length;
    colour[a] = 1;
    glColor3fv(colour);
    glVertex3f(0, 0, 0);
    glVertex3fv(end);
  }
  glEnd();
}

}  // namespace

void draw_grid_and_axes() {
  if (!QZ_grid_shown) return;
  GridLayout g = grid_layout();
  // Flat lines, hidden by what stands in front of them; every state is put back.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
  for (GLenum cap : {GL_LIGHTING, GL_BLEND, GL_LINE_SMOOTH, GL_TEXTURE_2D, GL_CULL_FACE, GL_COLOR_MATERIAL})
    glDisable(cap);
  glEnable(GL_DEPTH_TEST);
  glLineWidth(1);
  draw_grid_lines(g);
  draw_axes(2 * g.spacing);
  glPopAttrib();
}

void draw_camera_labels() {
  if (!QZ_follow.active && !QZ_grid_shown) return;
  begin_pixel_drawing();
  float top = float(WindowSizeY - label_margin);
  if (QZ_follow.active) {
    std::string text = std::string("Following ") + QZ_follow.name.get();
    draw_pixel_text(label_margin, top, text.c_str(), label_size, label_colour);
    top -= label_row;
  }
  if (QZ_grid_shown) {
    char text[48];
    snprintf(text, sizeof text, "Grid spacing %g", double(grid_layout().spacing));
    draw_pixel_text(label_margin, top, text, label_size, label_colour);
  }
  end_pixel_drawing();
}
