// Helpers shared by the interpreter's tests: scripts in temporary files, read
// passes with their printed output, and the polygons a display list draws.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "input/input.h"
#include "script/script.h"
#include "support/support.h"

// A plain-file stream over text written to a fresh temporary file.
inline InputStream *script_stream(const std::string &text) {
  std::string path = make_temp_dir() + "/script.dat";
  write_file(path, text);
  return new_file_stream(path.c_str());
}

struct PassResult {
  int answer;          // what ReadObjectGeometries returned
  std::string output;  // what the pass printed
};

inline PassResult read_pass(InputStream *stream) {
  testing::internal::CaptureStdout();
  int answer = ReadObjectGeometries(stream);
  fflush(stdout);
  return {answer, testing::internal::GetCapturedStdout()};
}

// Reads a whole script at start-up (clock at 0) and returns what it printed.
inline std::string read_script(const std::string &text) { return read_pass(script_stream(text)).output; }

inline int count_lines_with(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

using Vertex = std::array<float, 3>;
using Polygon = std::vector<Vertex>;

// The polygons a display list draws, in drawing order, in scene units: drawn
// in feedback mode through identity modelview and a 20-unit orthographic cube
// (culling off), then mapped back from window coordinates.
inline std::vector<Polygon> feedback_polygons(int dlist) {
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  std::vector<GLfloat> buf(1 << 20);
  glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D, buf.data());
  glRenderMode(GL_FEEDBACK);
  glDisable(GL_CULL_FACE);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-10, 10, -10, 10, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glCallList(dlist);
  int n = glRenderMode(GL_RENDER);
  glEnable(GL_CULL_FACE);
  auto vertex_at = [&](int i) {
    return Vertex{(buf[i] - vp[0]) / vp[2] * 20 - 10, (buf[i + 1] - vp[1]) / vp[3] * 20 - 10,
                  -(2 * buf[i + 2] - 1) * 10};
  };
  std::vector<Polygon> polygons;
  for (int i = 0; i < n;) {
    int token = static_cast<int>(buf[i++]);
    int count = token == GL_POLYGON_TOKEN        ? static_cast<int>(buf[i++])
                : token == GL_POINT_TOKEN        ? 1
                : token == GL_PASS_THROUGH_TOKEN ? 0
                                                 : 2;  // line tokens
    if (token == GL_PASS_THROUGH_TOKEN) i++;
    Polygon p;
    for (int k = 0; k < count; k++, i += 3) p.push_back(vertex_at(i));
    if (token == GL_POLYGON_TOKEN) polygons.push_back(p);
  }
  return polygons;
}

inline void expect_vertex(const Vertex &got, const Vertex &want) {
  for (int a = 0; a < 3; a++) EXPECT_NEAR(got[a], want[a], 1e-3) << "axis " << a;
}
