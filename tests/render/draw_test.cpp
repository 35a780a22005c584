// Frame drawing checked on real pixels of a headless window.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "scene/scene.h"
#include "support/support.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

bool same(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

std::string text(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A flat square of half-size h about the origin in the xy plane, facing +z,
// in exactly the given colour: lighting and fog are off while it is drawn.
int square_list(float r, float g, float b, float a, float h) {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex3f(-h, -h, 0);
  glVertex3f(h, -h, 0);
  glVertex3f(h, h, 0);
  glVertex3f(-h, h, 0);
  glEnd();
  glPopAttrib();
  glEndList();
  return int(list);
}

std::deque<ObjectInstance> instances;
std::deque<TransparentObj> transparent_nodes;

// Enters an instance at the head of ObjectList, as placing one does.
ObjectInstance *place(int dlist, float x, float y, float z, int pass) {
  ObjectInstance &o = instances.emplace_back();
  o.dlist = dlist;
  o.x = x;
  o.y = y;
  o.z = z;
  o.bgnfg = pass;
  o.next = ObjectList;
  ObjectList = &o;
  return &o;
}

ObjectInstance *place_transparent(int dlist, float x, float y, float z, int pass) {
  ObjectInstance *o = place(dlist, x, y, z, pass);
  o->transparent = 1;
  transparent_nodes.push_back({o, TransparentObjList});
  TransparentObjList = &transparent_nodes.back();
  return o;
}

void aim_camera(float cx, float cy, float cz, float px, float py, float pz) {
  CameraPosition = {cx, cy, cz, px, py, pz, 1, 45.0f, 1.0f, 1000.0f};
  CameraLenseChanged = 1;
}

void set_background(float r, float g, float b) {
  clrcolor[0] = r;
  clrcolor[1] = g;
  clrcolor[2] = b;
}

class Draw : public testing::Test {
 protected:
  void SetUp() override {
    open_test_window();
    set_background(0, 0, 0);
  }
  // The lists point into this file's own records, which the reset must not free.
  void TearDown() override {
    ObjectList = nullptr;
    TransparentObjList = nullptr;
    instances.clear();
    transparent_nodes.clear();
  }
};

// Overlay coordinates: x 0..100 left to right, y 0..-100 top to bottom.
TEST_F(Draw, OverlayInstanceAtFiftyMinusFiftyIsInTheMiddleWhateverTheCamera) {
  place(square_list(0, 1, 0, 1, 2), 50, -50, 0, 0);
  struct Case {
    const char *what;
    CameraRecord camera;
  };
  const Case cases[] = {
      {"camera never set", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"looking down -z", {0, 0, 100, 0, 0, 0, 1, 45, 1, 1000}},
      {"from the side, wide lens", {300, 50, -20, 5, 5, 5, 1, 90, 0.5f, 5000}},
  };
  for (const Case &c : cases) {
    CameraPosition = c.camera;
    CameraLenseChanged = 1;
    QZ_DrawFrame();
    EXPECT_TRUE(same(read_pixel(400, 250), kGreen)) << c.what << ": " << text(read_pixel(400, 250));
    EXPECT_TRUE(same(read_pixel(400 + 30, 250), Rgb{0, 0, 0})) << c.what << ": the square is small";
  }
}

TEST_F(Draw, EachInstanceIsDrawnInItsOwnPassOnly) {
  place(square_list(1, 0, 0, 1, 2), 20, -20, 0, 1);  // scene pass
  place(square_list(0, 0, 1, 1, 2), 20, -20, 0, 0);  // overlay pass
  aim_camera(0, 0, 100, 0, 0, 0);
  QZ_DrawFrame();
  // Overlay (20, -20) is a fifth of the way in from the left and from the top.
  EXPECT_TRUE(same(read_pixel(160, 400), kBlue)) << text(read_pixel(160, 400));
  // The same point in the world through a 45-degree lens from 100 away.
  EXPECT_TRUE(same(read_pixel(520, 129), kRed)) << text(read_pixel(520, 129));
}

TEST_F(Draw, BackgroundChangeShowsOneFrameLater) {
  aim_camera(0, 0, 100, 0, 0, 0);
  set_background(1, 0, 0);
  QZ_DrawFrame();
  EXPECT_TRUE(same(read_pixel(10, 10), Rgb{0, 0, 0})) << "the first frame clears with the GL default";
  QZ_DrawFrame();
  EXPECT_TRUE(same(read_pixel(10, 10), kRed));
  set_background(0, 0, 1);
  QZ_DrawFrame();
  EXPECT_TRUE(same(read_pixel(10, 10), kRed)) << "still the old colour";
  QZ_DrawFrame();
  EXPECT_TRUE(same(read_pixel(10, 10), kBlue));
}

TEST_F(Draw, TransparentInstanceIsBlendedOntoOpaqueOnesDrawnBeforeIt) {
  aim_camera(0, 0, 100, 0, 0, 0);
  place(square_list(1, 0, 0, 1, 10), 0, 0, -10, 1);
  // Newer, so ahead of the opaque one on ObjectList, and nearer the camera.
  place_transparent(square_list(0, 0, 1, 0.5f, 5), 0, 0, 10, 1);
  QZ_DrawFrame();
  QZ_DrawFrame();
  // Drawn first it would have hidden the red square behind it from the depth test.
  Rgb p = read_pixel(400, 250);
  EXPECT_EQ(p.r, 255) << text(p);
  EXPECT_EQ(p.g, 0) << text(p);
  EXPECT_NEAR(p.b, 128, 2) << text(p);
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending is only on around the transparent step";
}

TEST_F(Draw, FacingInstanceTurnsTowardTheCameraAboutY) {
  struct Case {
    float x, y, z;
    float yrot;
  };
  const Case cases[] = {
      {10, 0, 0, 270.0f},   // to the camera's +x
      {0, 3, 10, 180.0f},   // straight ahead along +z; height does not matter
      {-10, 0, 0, 90.0f},   // to the camera's -x
      {0, 0, -10, 360.0f},  // behind along -z
  };
  std::vector<ObjectInstance *> facing;
  int dlist = square_list(1, 1, 1, 1, 1);
  for (const Case &c : cases) {
    facing.push_back(place(dlist, c.x, c.y, c.z, 1));
    facing.back()->face = 1;
  }
  ObjectInstance *fixed = place(dlist, 10, 0, 0, 1);
  fixed->yrot = 33;
  aim_camera(0, 0, 0, 0, 0, -1);
  QZ_DrawFrame();
  for (size_t i = 0; i < facing.size(); i++) EXPECT_NEAR(facing[i]->yrot, cases[i].yrot, 0.01f) << i;
  // Only the arctangent is rounded to float; the degree conversion uses the decimal constant.
  EXPECT_EQ(facing[0]->yrot, float(double(float(atan2(10.0, 0.0))) * 180.0 / 3.14159 + 180.0));
  EXPECT_EQ(fixed->yrot, 33) << "only instances with face set are turned";

  // The next frame reloads the view without being told the camera moved.
  CameraPosition.cx = 20;
  QZ_DrawFrame();
  EXPECT_NEAR(facing[0]->yrot, 90.0f, 0.01f);
}

// A 32-by-20 pixel overlay square in the middle, scaled by 3 while scaled is set.
TEST_F(Draw, ScaleCountdownsRunOncePerDrawnFrame) {
  struct Case {
    int scaled;
    int frames_scaled;  // counted from the first frame
    int final_scaled;
    float final_factor;
  };
  const Case cases[] = {
      {0, 0, 0, 3.0f},
      {1, 8, 1, 3.0f},
      {6, 5, 0, 3.0f},   // a highlight of an unscaled instance
      {-6, 6, 1, 2.0f},  // a highlight of an instance with its own scale, restored
  };
  int dlist = square_list(0, 1, 0, 1, 2);
  for (const Case &c : cases) {
    ObjectList = nullptr;
    ObjectInstance *o = place(dlist, 50, -50, 0, 0);
    o->scaled = c.scaled;
    o->xscale = o->yscale = o->zscale = 3.0f;
    std::string seen, expected;
    for (int frame = 0; frame < 8; frame++) {
      QZ_DrawFrame();
      // Covered by the square only at three times its size (48 pixels to each side).
      seen += same(read_pixel(440, 250), kGreen) ? 'S' : '-';
      expected += frame < c.frames_scaled ? 'S' : '-';
    }
    EXPECT_EQ(seen, expected) << "scaled " << c.scaled;
    EXPECT_EQ(o->scaled, c.final_scaled) << "scaled " << c.scaled;
    EXPECT_FLOAT_EQ(o->xscale, c.final_factor) << "scaled " << c.scaled;
    EXPECT_FLOAT_EQ(o->zscale, c.final_factor) << "scaled " << c.scaled;
  }
}

TEST_F(Draw, EachPassReportsThePendingGLError) {
  // An overlay instance whose list raises GL_INVALID_VALUE (1281) when played.
  GLuint bad = glGenLists(1);
  glNewList(bad, GL_COMPILE);
  glLineWidth(-1);
  glEndList();
  place(int(bad), 50, -50, 0, 0);
  glEnable(0xFFFF);  // GL_INVALID_ENUM (1280), pending before the scene pass
  testing::internal::CaptureStdout();
  QZ_DrawFrame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GLError: 1280\nGLError: 1281\n");

  ObjectList = nullptr;
  testing::internal::CaptureStdout();
  QZ_DrawFrame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Draw, CameraCoordinatesArePrintedWhenTheViewIsReloaded) {
  aim_camera(1.5f, 2, -3, 4, 5, 600000);
  showcameracoords = 1;
  testing::internal::CaptureStdout();
  QZ_DrawFrame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Camera = (  1.5     2    -3), Point = (    4     5 600000)\n");
}

// Scaling an instance, by a scale event or by the highlight of a pick, must not
// change how light falls on it: its centre facing the camera is lit as the
// unscaled sphere's is.
TEST_F(Draw, ScaledInstancesAreLitAsUnscaledOnes) {
  QZ3D_Define_Sphere("ball", 2, 1, 16, 8, 0.3f, 0.7f, 1, 1);
  const int ball = static_cast<ObjectType *>(hash_access("ball", Types_hashtable))->dlist;
  aim_camera(0, 0, 20, 0, 0, 0);
  ObjectInstance *o = place(ball, 0, 0, 0, 1);
  QZ_DrawFrame();
  const Rgb unscaled = read_pixel(400, 250);
  ASSERT_GT(unscaled.b, 100) << text(unscaled);
  struct Case {
    const char *what;
    int scaled;
    float xs, ys, zs;
  } cases[] = {
      {"scaled by 3", 1, 3, 3, 3},
      {"shrunk to a half", 1, 0.5f, 0.5f, 0.5f},
      {"highlighted after a pick", 5, 1.5f, 1.5f, 1.5f},
  };
  for (const Case &c : cases) {
    o->scaled = c.scaled;
    o->xscale = c.xs, o->yscale = c.ys, o->zscale = c.zs;
    aim_camera(0, 0, 20, 0, 0, 0);
    QZ_DrawFrame();
    Rgb centre = read_pixel(400, 250);
    EXPECT_TRUE(same(centre, unscaled)) << c.what << ": " << text(centre) << " against " << text(unscaled);
  }
}

}  // namespace
