// Plays a display list back in GL feedback mode and returns what it drew, in
// object coordinates: an orthographic box of +-extent maps object space to the
// window without distortion, and one white directional light along light.dir
// turns each vertex's colour into material diffuse x max(normal . light, 0).
//
// This driver's feedback has quirks the tests work around: a block of one
// primitive kind directly following a block of another kind is dropped (see
// render_ortho), filled quads come back split into triangles (see
// outlined_polygons), and degenerate triangles are not reported at all.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "support/support.h"

struct FbVertex {
  float x, y, z;
  float r, g, b, a;
};

struct FbPrim {
  GLenum kind;  // GL_POLYGON_TOKEN, GL_LINE_TOKEN, GL_LINE_RESET_TOKEN, GL_POINT_TOKEN
  std::vector<FbVertex> v;
};

struct FbLight {
  std::array<float, 3> dir{0, 0, 1};
  bool on = true;
};

inline void feedback_lighting(const FbLight &light) {
  const float zero[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  const float pos[4] = {light.dir[0], light.dir[1], light.dir[2], 0};
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glDisable(GL_LIGHT1);
  glDisable(GL_LIGHT2);
  if (light.on)
    glEnable(GL_LIGHT0);
  else
    glDisable(GL_LIGHT0);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
}

// Raw feedback of one playback of the list.
inline std::vector<FbPrim> feedback_tokens(GLuint list, const FbLight &light, float extent, GLenum polygon_mode) {
  feedback_lighting(light);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-extent, extent, -extent, extent, -extent, extent);
  glMatrixMode(GL_MODELVIEW);
  glPolygonMode(GL_FRONT_AND_BACK, polygon_mode);

  std::vector<GLfloat> buf(1 << 22);
  glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D_COLOR, buf.data());
  glRenderMode(GL_FEEDBACK);
  glCallList(list);
  GLint n = glRenderMode(GL_RENDER);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  EXPECT_GE(n, 0) << "feedback buffer overflowed";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  auto vertex = [&](GLint &i) {
    FbVertex v;
    v.x = -extent + 2 * extent * (buf[i] - vp[0]) / vp[2];
    v.y = -extent + 2 * extent * (buf[i + 1] - vp[1]) / vp[3];
    v.z = extent * (1 - 2 * buf[i + 2]);  // depth 0 is the near plane at z = +extent
    v.r = buf[i + 3], v.g = buf[i + 4], v.b = buf[i + 5], v.a = buf[i + 6];
    i += 7;
    return v;
  };
  std::vector<FbPrim> out;
  for (GLint i = 0; i < n;) {
    GLenum token = static_cast<GLenum>(buf[i++]);
    int count = 0;
    if (token == GL_POLYGON_TOKEN) count = static_cast<int>(buf[i++]);
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) count = 2;
    if (token == GL_POINT_TOKEN) count = 1;
    if (token == GL_PASS_THROUGH_TOKEN) i++;
    FbPrim p{token, {}};
    for (int k = 0; k < count; k++) p.v.push_back(vertex(i));
    out.push_back(p);
  }
  return out;
}

inline bool same_point(const FbVertex &a, const FbVertex &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

struct Feedback {
  std::vector<FbPrim> polys;   // every non-degenerate triangle and quad, corners in emitted order
  std::vector<FbPrim> lines;   // GL_LINES segments
  std::vector<FbPrim> filled;  // filled polygons as the rasteriser sees them (quads split)
};

// Quads come back split into triangles when filled, so polygons are read from
// an outline playback: each begins with a reset edge from its last corner to
// its first, followed by its edges in order.
inline std::vector<FbPrim> outlined_polygons(const std::vector<FbPrim> &tokens) {
  std::vector<FbPrim> polys;
  FbPrim open{GL_POLYGON_TOKEN, {}};
  FbVertex closing{};
  for (const FbPrim &t : tokens) {
    if (t.kind == GL_LINE_RESET_TOKEN) {
      open.v = {t.v[1]};
      closing = t.v[0];
    } else if (t.kind == GL_LINE_TOKEN && !open.v.empty() && same_point(t.v[0], open.v.back())) {
      open.v.push_back(t.v[1]);
      if (same_point(t.v[1], closing)) {
        polys.push_back(open);
        open.v.clear();
      }
    }
  }
  return polys;
}

inline Feedback play_feedback(GLuint list, FbLight light = {}, float extent = 10) {
  Feedback fb;
  for (const FbPrim &p : feedback_tokens(list, light, extent, GL_FILL)) {
    if (p.kind == GL_POLYGON_TOKEN) fb.filled.push_back(p);
    if (p.kind == GL_LINE_TOKEN || p.kind == GL_LINE_RESET_TOKEN) fb.lines.push_back(p);
  }
  fb.polys = outlined_polygons(feedback_tokens(list, light, extent, GL_LINE));
  return fb;
}

// Normal of a fed-back polygon from its first three corners (not normalised).
inline std::array<float, 3> winding_normal(const FbPrim &p) {
  float u[3] = {p.v[1].x - p.v[0].x, p.v[1].y - p.v[0].y, p.v[1].z - p.v[0].z};
  float w[3] = {p.v[2].x - p.v[0].x, p.v[2].y - p.v[0].y, p.v[2].z - p.v[0].z};
  return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

#define EXPECT_VERTEX(v, ex, ey, ez)    \
  do {                                  \
    EXPECT_NEAR((v).x, (ex), 2e-3);     \
    EXPECT_NEAR((v).y, (ey), 2e-3);     \
    EXPECT_NEAR((v).z, (ez), 2e-3);     \
  } while (0)

#define EXPECT_COLOUR(v, er, eg, eb, ea) \
  do {                                   \
    EXPECT_NEAR((v).r, (er), 2e-3);      \
    EXPECT_NEAR((v).g, (eg), 2e-3);      \
    EXPECT_NEAR((v).b, (eb), 2e-3);      \
    EXPECT_NEAR((v).a, (ea), 2e-3);      \
  } while (0)

// Draws the list for real under the same view and light, on black; pixel_at
// then reads the colour at an object-space point (x, y). Used where feedback
// cannot be trusted: this driver's feedback drops a block of one primitive
// kind that follows a block of another with no state change in between.
inline void render_ortho(GLuint list, FbLight light = {}, float extent = 10) {
  feedback_lighting(light);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-extent, extent, -extent, extent, -extent, extent);
  glMatrixMode(GL_MODELVIEW);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glCallList(list);
}

inline Rgb pixel_at(float x, float y, float extent = 10) {
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  return read_pixel(static_cast<int>((x + extent) / (2 * extent) * vp[2]),
                    static_cast<int>((y + extent) / (2 * extent) * vp[3]));
}

// Corner positions only, for tests that check where a list draws, not how it is lit.
using Vertex = std::array<float, 3>;
using Polygon = std::vector<Vertex>;

// The filled polygons a list draws (quads split), in drawing order, under the
// default view; the caller's GL enables, lighting and polygon state are kept.
inline std::vector<Polygon> feedback_polygons(GLuint list) {
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT | GL_FOG_BIT);
  std::vector<Polygon> polygons;
  for (const FbPrim &p : feedback_tokens(list, {}, 10, GL_FILL)) {
    if (p.kind != GL_POLYGON_TOKEN) continue;
    Polygon corners;
    for (const FbVertex &v : p.v) corners.push_back({v.x, v.y, v.z});
    polygons.push_back(corners);
  }
  glPopAttrib();
  return polygons;
}

inline void expect_vertex(const Vertex &got, const Vertex &want) {
  for (int a = 0; a < 3; a++) EXPECT_NEAR(got[a], want[a], 1e-3) << "axis " << a;
}
