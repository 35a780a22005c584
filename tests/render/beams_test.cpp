// Beams and lines drawn in the scene pass, checked on real pixels and, for the
// cone's geometry, in GL feedback mode.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "render/render.h"
#include "scene/scene.h"
#include "support/gl_feedback.h"
#include "support/scene_frames.h"
#include "support/support.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

std::string text(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool is_black(Rgb c) { return c.r < 8 && c.g < 8 && c.b < 8; }

// Camera 100 in front of the origin through a 45-degree lens on 800 by 500
// pixels: one scene unit at z = 0 is 6.0355 pixels, the origin is (400, 250).
int px(float x) { return static_cast<int>(std::lround(400 + x * 6.0355)); }
int py(float y) { return static_cast<int>(std::lround(250 + y * 6.0355)); }
Rgb scene_pixel(float x, float y) { return read_pixel(px(x), py(y)); }

// A definition that draws nothing: the instances only carry the beam ends.
void define_empty(const char *name) {
  QZ3D_Define_Object_Begin(name);
  QZ3D_Define_Object_End();
}

ObjectInstance *place(const char *name, float x, float y, float z) {
  return QZ3D_Instantiate_Object(name, "empty", x, y, z, 0, 0, 0);
}

// One frame as the frame driver runs it: motions (or the frozen step), the
// drawing, then the clock and the realization of due events.
void frame() {
  if (freeze_mode)
    DrawlinesDuringfreeze();
  else
    MoveObjects();
  QZ_DrawFrame();
  if (!freeze_mode) Tnow += frame_period;
  realize_due();
}

class Beams : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window();
    clrcolor[0] = clrcolor[1] = clrcolor[2] = 0;
    glClearColor(0, 0, 0, 1);
    CameraPosition = {0, 0, 100, 0, 0, 0, 1, 45.0f, 1.0f, 1000.0f};
    CameraLenseChanged = 1;
    frame_period = 0.1f;
    define_empty("empty");
  }
};

TEST_F(Beams, BeamBetweenInstancesIsDrawnInItsColourDuringItsIntervalAndFollowsThem) {
  place("a", -20, 0, 0);
  ObjectInstance *c = place("c", 20, 0, 0);
  QZ3D_Beam(0, 1, 3, "a", "c", 0, 1, 0);
  std::string seen;
  while (Tnow < 4.5) {
    if (Tnow > 2 && c->y == 0) c->y = 20;  // the far end moves: the beam swings up with it
    frame();
    EXPECT_EQ(beamlist, nullptr) << "the scene pass frees every node";
    Rgb mid = c->y == 0 ? scene_pixel(0, 0) : scene_pixel(0, 10);
    seen += is_black(mid) ? '-' : 'B';
    if (!is_black(mid)) {
      EXPECT_GE(mid.g, 250) << text(mid);
    }
    if (c->y != 0) {
      EXPECT_TRUE(is_black(scene_pixel(0, 0))) << "the old position is not drawn";
    }
  }
  // Frames begin at 0, 0.1, ...: realized at the end of the frame that
  // reaches 1, the beam is drawn from the frame at 1 up to the one at 3, which
  // finds it ended.
  EXPECT_EQ(seen, std::string(10, '-') + std::string(20, 'B') + std::string(15, '-'));
}

TEST_F(Beams, BeamOffsetRaisesInstanceBeamsOnly) {
  place("a", -20, 0, 0);
  place("c", 20, 0, 0);
  beamoffset = 5;
  QZ3D_Beam(0, 0, 10, "a", "c", 1, 0, 0);
  EnqueueBeamXyzEvent(0, 10, -20, -10, 0, 20, -10, 0, QZ_BeamXyzEvent, 0, 0, 1, 3);
  realize_due();
  frame();
  EXPECT_GE(scene_pixel(0, 5).r, 250) << text(scene_pixel(0, 5));
  EXPECT_TRUE(is_black(scene_pixel(0, 0))) << text(scene_pixel(0, 0));
  EXPECT_GE(scene_pixel(0, -10).b, 250) << "a beam between points is not raised";
  EXPECT_TRUE(is_black(scene_pixel(0, -5)));
}

TEST_F(Beams, BeamIsThreePixelsWide) {
  EnqueueBeamXyzEvent(0, 10, -20, 0, 0, 20, 0, 0, QZ_BeamXyzEvent, 1, 1, 1, 3);
  realize_due();
  frame();
  int lit = 0;
  for (int y = 240; y <= 260; y++) lit += is_black(read_pixel(400, y)) ? 0 : 1;
  EXPECT_EQ(lit, 3);
}

TEST_F(Beams, TimedLineIsExactlyItsColourInItsWidthAndLightingComesBack) {
  // A lit line of this colour would be shaded by the lights and the material.
  EnqueueBeamXyzEvent(0, 10, -20, 0, 0, 20, 0, 0, QZ_DrawLineEvent, 1, 1, 0, 5);
  realize_due();
  frame();
  Rgb p = scene_pixel(0, 0);
  EXPECT_EQ(p.r, 255) << text(p);
  EXPECT_EQ(p.g, 255) << text(p);
  EXPECT_EQ(p.b, 0) << text(p);
  int lit = 0;
  for (int y = 240; y <= 260; y++) lit += is_black(read_pixel(400, y)) ? 0 : 1;
  EXPECT_EQ(lit, 5);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  float emission[4];
  glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
  EXPECT_EQ(emission[0] + emission[1] + emission[2], 0) << "the beam step leaves no glow behind";
}

TEST_F(Beams, FrozenFramesKeepLinesAndConeBeamsButNotBeams) {
  place("a", -20, 0, 0);
  place("c", 20, 0, 0);
  place("tip", 30, 30, 0);
  place("base", 30, 10, 0);
  QZ3D_Beam(0, 0, 10, "a", "c", 0, 1, 0);
  EnqueueBeamXyzEvent(0, 10, -20, -10, 0, 20, -10, 0, QZ_BeamXyzEvent, 0, 1, 0, 3);
  EnqueueBeamXyzEvent(0, 10, -20, 10, 0, 20, 10, 0, QZ_DrawLineEvent, 1, 1, 0, 1);
  EnqueueBeamEvent(0, 10, instance("tip"), instance("base"), QZ_ConeBeamEvent, 1, 1, 1, 1);
  realize_due();
  Tnow = 1;
  freeze_mode = 1;
  for (int n = 0; n < 3; n++) {
    frame();
    EXPECT_FALSE(is_black(scene_pixel(0, 10))) << "line, frame " << n;
    EXPECT_FALSE(is_black(scene_pixel(30, 12))) << "cone beam, frame " << n;
    EXPECT_TRUE(is_black(scene_pixel(0, 0))) << "beam between instances, frame " << n;
    EXPECT_TRUE(is_black(scene_pixel(0, -10))) << "beam between points, frame " << n;
  }
  // Past the end the frozen step drops the records: nothing is drawn any more.
  Tnow = 10;
  frame();
  EXPECT_EQ(MotionList, nullptr);
  EXPECT_TRUE(is_black(scene_pixel(0, 10)));
}

TEST_F(Beams, ConeBeamIsTranslucentBetweenItsInstances) {
  // A grey square behind the cone's lower half shows through it.
  ObjectType *wall = QZ3D_Define_Object_Begin("wall");
  QZ3D_Set_Color(0.3f, 0.3f, 0.3f, 1);
  QZ3D_Add_Quad(1, -40, -40, 0, 40, -40, 0, 40, 0, 0, -40, 0, 0);
  QZ3D_Define_Object_End();
  ASSERT_NE(wall, nullptr);
  QZ3D_Instantiate_Object("back", "wall", 0, 0, -5, 0, 0, 0);
  place("tip", 0, 20, 0);
  place("base", 0, -20, 0);
  EnqueueBeamEvent(0, 10, instance("tip"), instance("base"), QZ_ConeBeamEvent, 0, 1, 0, 1);
  realize_due();
  frame();
  Rgb wall_only = scene_pixel(30, -10);
  Rgb cone_over_wall = scene_pixel(0, -10);
  Rgb cone_only = scene_pixel(0, 10);
  EXPECT_TRUE(is_black(scene_pixel(20, 10))) << "outside the cone";
  EXPECT_FALSE(is_black(cone_only)) << text(cone_only);
  EXPECT_GT(cone_only.g, cone_only.r) << text(cone_only);
  EXPECT_GT(cone_over_wall.g, cone_only.g) << "the wall adds to the cone: " << text(cone_over_wall);
  EXPECT_NE(cone_over_wall.r, wall_only.r) << "the cone is drawn over the wall: " << text(cone_over_wall);
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending is only on around the cone";
}

// ---- Cone geometry ----

struct ConeShape {
  std::vector<FbPrim> triangles;
};

ConeShape cone_feedback(ObjectInstance *apex, ObjectInstance *base, float w) {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  Draw_ConeBeam(apex, base, 1, 1, 1, w);
  glEndList();
  return {play_feedback(list, {}, 20).polys};
}

TEST_F(Beams, ConeAlongYHas48SlicesOfSevenAndAHalfDegreesAboutTheBase) {
  ObjectInstance *apex = place("tip", 0, 0, 0);
  ObjectInstance *base = place("base", 0, 10, 0);
  beamoffset = 2;
  ConeShape cone = cone_feedback(apex, base, 1);
  ASSERT_EQ(cone.triangles.size(), 48u);
  const double step = 7.5 * M_PI / 180;
  for (size_t k = 0; k < cone.triangles.size(); k++) {
    const FbPrim &t = cone.triangles[k];
    ASSERT_EQ(t.v.size(), 3u);
    // Below the base (dy < 0): tip, previous point, next point.
    EXPECT_VERTEX(t.v[0], 0, 2, 0);
    EXPECT_VERTEX(t.v[1], 3 * std::cos(k * step), 10, 3 * std::sin(k * step));
    EXPECT_VERTEX(t.v[2], 3 * std::cos((k + 1) * step), 10, 3 * std::sin((k + 1) * step));
  }
}

TEST_F(Beams, ConeBasePlaneAndWindingFollowTheDominantAxis) {
  struct Case {
    const char *what;
    float apex[3];
    int plane_axis;     // the coordinate every base point shares with the base instance
    bool flipped;       // emitted as tip, next, previous
  };
  const Case cases[] = {
      {"apex below the base", {0, -10, 0}, 1, false},
      {"apex above the base", {0, 10, 0}, 1, true},
      {"x", {10, 1, 2}, 0, false},
      {"x reversed", {-10, 1, 2}, 0, true},
      {"z", {1, 2, 10}, 2, false},
      {"z reversed", {1, 2, -10}, 2, true},
      {"x and y tie: x", {5, 5, 0}, 0, false},
      {"x and z tie: z", {5, 0, 5}, 2, false},
  };
  ObjectInstance *apex = place("tip", 0, 0, 0);
  ObjectInstance *base = place("base", 0, 0, 0);
  for (const Case &c : cases) {
    apex->x = c.apex[0], apex->y = c.apex[1], apex->z = c.apex[2];
    ConeShape cone = cone_feedback(apex, base, 2);
    ASSERT_EQ(cone.triangles.size(), 48u) << c.what;
    const float radius = std::sqrt(c.apex[0] * c.apex[0] + c.apex[1] * c.apex[1] + c.apex[2] * c.apex[2]) * 0.6f;
    const FbPrim &first = cone.triangles[0];
    const FbVertex &prev = first.v[c.flipped ? 2 : 1];
    const FbVertex &next = first.v[c.flipped ? 1 : 2];
    float p[3] = {prev.x, prev.y, prev.z}, n[3] = {next.x, next.y, next.z};
    EXPECT_NEAR(p[c.plane_axis], 0, 2e-3) << c.what;
    EXPECT_NEAR(n[c.plane_axis], 0, 2e-3) << c.what;
    // The first point lies at angle 0: along the first of the two other axes.
    int u = c.plane_axis == 0 ? 1 : 0;
    EXPECT_NEAR(p[u], radius, 2e-3) << c.what;
    EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), radius, 2e-3) << c.what;
  }
}

// A cone beam shows whichever way it points: from its tip's side the camera
// sees the outside of the cone, from its base's side the inside.
TEST_F(Beams, ConeBeamShowsFromEitherSide) {
  const struct {
    const char *what;
    float apex_z;
  } cases[] = {{"tip toward the camera", 40}, {"tip away from the camera", -40}};
  place("tip", 0, 0, 0);
  place("base", 0, 0, 0);
  for (const auto &c : cases) {
    // Each cone in a time window of its own, after the last one's.
    instance("tip")->z = c.apex_z;
    EnqueueBeamEvent(Tnow, Tnow + 1, instance("tip"), instance("base"), QZ_ConeBeamEvent, 0, 1, 0, 1);
    realize_due();
    frame();
    Rgb side = scene_pixel(6, 0);
    EXPECT_FALSE(is_black(side)) << c.what << ": " << text(side);
    Tnow += 1;
  }
}

}  // namespace
