// Helpers of the text and time-display tests: the stroke vertices a display
// list draws, the types text makes, and a time display.
#pragma once

#include <GL/gl.h>

#include <string>
#include <vector>

#include "scene/scene.h"
#include "support/gl_feedback.h"
#include "scene/scene.h"
#include "text/text.h"
#include "timeline/timeline.h"

// Where the reference lists go: far above the numbers the scene hands out.
constexpr GLuint QZ_TEST_LIST = 9000;

struct Point2 {
  float x, y;
  bool operator==(const Point2 &) const = default;
};

// The end points of every line the list draws, in order, two per line.
inline std::vector<Point2> line_points(GLuint list, float extent = 100) {
  std::vector<Point2> points;
  for (const FbPrim &line : play_feedback(list, {}, extent).lines)
    for (const FbVertex &v : line.v) points.push_back({v.x, v.y});
  return points;
}

// The text loop compiled into a list of its own.
inline GLuint text_list(const std::string &text, float size, GLuint list = QZ_TEST_LIST) {
  glNewList(list, GL_COMPILE);
  glBegin(GL_LINES);
  draw_vector_text(text.c_str(), size);
  glEnd();
  glEndList();
  return list;
}

inline std::vector<Point2> text_points(const std::string &text, float size, float extent = 100) {
  return line_points(text_list(text, size), extent);
}

// The display list of a placed caption, compiled as the frame after its
// first would compile it.
inline GLuint caption_list(const ObjectInstance *caption) {
  require_text_list(caption->dlist);
  compile_due_text_lists();
  return static_cast<GLuint>(caption->dlist);
}

// Whether the list draws exactly the strokes of text at size.
inline ::testing::AssertionResult shows(GLuint list, const std::string &text, float size = 1) {
  std::vector<Point2> got = line_points(list), want = text_points(text, size);
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() / 2 << " strokes, '" << text << "' has " << want.size() / 2;
  for (size_t k = 0; k < got.size(); k++)
    if (std::abs(got[k].x - want[k].x) > 2e-3f || std::abs(got[k].y - want[k].y) > 2e-3f)
      return ::testing::AssertionFailure() << "point " << k << " differs from '" << text << "'";
  return ::testing::AssertionSuccess();
}

inline ObjectType *type_named(const char *name) {
  return static_cast<ObjectType *>(hash_access(name, Types_hashtable));
}

// A time display named clock in its own list, refreshed every dt.
inline ObjectInstance *clock_display(float dt, int kind, float tscale = 1) {
  return QZ3D_Display_Time("clock", 1, 1, 0, 1, 2, 0, 0, 0, 0, 0, 0, dt, tscale, kind);
}
