// The primitive meshes, played back from real display lists in feedback mode, and face normals.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <algorithm>

#include "geometry/geometry.h"
#include "gl_feedback.h"
#include "support/support.h"

namespace {

const float kWhite[4] = {1, 1, 1, 1};

// Each test compiles a mesh into a display list and plays it back as the primitives that GL would
// have drawn, so the checks see what is really in the list. SetUp opens the window first because
// GL calls need a current context. The tests share one list number, so a new compile replaces the
// previous mesh, while material state set by a played list stays in the context.
class Meshes : public testing::Test {
 protected:
  void SetUp() override { open_test_window(); }
  // GL_COMPILE records the calls made by emit without drawing them, so nothing can be measured
  // until the returned list is played. The list number is returned so that the call can be passed
  // straight to play_feedback.
  GLuint compile(const std::function<void()> &emit) {
    glNewList(list_, GL_COMPILE);
    emit();
    glEndList();
    return list_;
  }
  GLuint list_ = 900;
};

// The mean of the corners. It divides by the corner count, so the primitive must have at least one
// vertex.
std::array<float, 3> centroid(const FbPrim &p) {
  std::array<float, 3> c{0, 0, 0};
  for (const FbVertex &v : p.v) c[0] += v.x, c[1] += v.y, c[2] += v.z;
  for (float &x : c) x /= p.v.size();
  return c;
}

float dot(const std::array<float, 3> &a, const std::array<float, 3> &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float length(const std::array<float, 3> &a) { return std::sqrt(dot(a, a)); }

// Every triangle of a closed shape around the origin is wound counter-clockwise seen from outside.
void expect_outward(const std::vector<FbPrim> &polys) {
  for (const FbPrim &p : polys) {
    // For a closed shape around the origin, the centroid of a face also gives its outward
    // direction. A positive dot product with the winding normal therefore means counter-clockwise
    // from outside, and swapping two corners would flip the sign.
    auto n = winding_normal(p);
    if (length(n) < 1e-4f) continue;  // nearly degenerate pole triangles
    EXPECT_GT(dot(n, centroid(p)), 0) << "inward triangle at z=" << centroid(p)[2];
  }
}

// atan2 gives -180 to 180, and the negative half is moved up by a full turn: (0, -1) gives -90 and
// becomes 270. A tiny negative angle becomes almost 360, so a caller that rounds must still reduce
// modulo 360.
float angle_deg(const FbVertex &v) {
  float a = std::atan2(v.y, v.x) * 180 / 3.14159265f;
  return a < 0 ? a + 360 : a;
}

}  // namespace

// ---- Sphere ----

TEST_F(Meshes, SphereBandsSubdivideTowardTheEquator) {
  // Counts the triangles in each band between two rings. In the last case the first band has 3
  // segments of 2 triangles, making 6, the third has 3 segments of 3, making 9, and the fourth
  // starts from the doubled 6 segments, making 12.
  struct Case {
    int nlayers, nslices;
    std::vector<int> triangles_per_band;  // 2 per segment, 3 in a subdividing band
  };
  const Case cases[] = {
      {1, 4, {8}},
      {2, 64, {128, 128}},
      // segments 3, 3, 3, 6, 6, 12, 12, 24; bands 3, 5 and 7 split each segment into three
      {8, 3, {6, 6, 9, 12, 18, 24, 36, 48}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "nlayers " << c.nlayers << " nslices " << c.nslices);
    Feedback fb = play_feedback(compile([&] { MakeSphere(1, kWhite, 5, c.nlayers, c.nslices); }));
    // The angle between rings: a quarter turn from pole to equator, shared out over the layers.
    const float delta = 1.570795f / c.nlayers;
    std::vector<int> counts(c.nlayers, 0);
    for (const FbPrim &p : fb.filled) {
      float top = std::max({p.v[0].z, p.v[1].z, p.v[2].z});  // the band's inner ring
      // Ring k lies at z = 5 cos(k * delta), so the arc cosine of z / 5 divided by delta gives k
      // back. With two layers, ring 1 is at z = 3.54 and acos(0.707) / 0.785 is 1. The min is
      // needed because rounding can put the pole just above 5, where acos has no value.
      int band = static_cast<int>(std::lround(std::acos(std::min(top / 5, 1.0f)) / delta));
      // These must stop the test, since band is used as an index into counts on the next step.
      ASSERT_GE(band, 0);
      ASSERT_LT(band, c.nlayers);
      counts[band]++;
      for (const FbVertex &v : p.v) EXPECT_GE(v.z, -1e-3);
    }
    EXPECT_EQ(counts, c.triangles_per_band);
  }
}

// With 3 segments the corners of a ring are 120 degrees apart, so a ring turned by half a segment
// starts at 60 and has corners at 60, 180 and 300.
TEST_F(Meshes, SphereBandsAreStaggeredByHalfASegment) {
  Feedback fb = play_feedback(compile([] { MakeSphere(1, kWhite, 5, 8, 3); }));
  const float delta = 1.570795f / 8;
  // Ring 1 closes the unrotated pole band, ring 2 the rotated second band.
  const struct {
    int ring;
    float first_angle;
  } rings[] = {{1, 0}, {2, 60}};
  for (const auto &r : rings) {
    // Rings 1 and 2 lie at z = 4.90 and 4.62, far enough apart for the tolerance of 0.01 to pick
    // the vertices of one ring only. The set then merges corners shared by neighbouring triangles.
    const float z = 5 * std::cos(r.ring * delta);
    std::set<int> angles;
    for (const FbPrim &p : fb.filled)
      for (const FbVertex &v : p.v)
        if (std::fabs(v.z - z) < 1e-2) angles.insert(static_cast<int>(std::lround(angle_deg(v))) % 360);
    std::set<int> expected;
    for (int k = 0; k < 3; k++) expected.insert(static_cast<int>(r.first_angle) + 120 * k);
    EXPECT_EQ(angles, expected) << "ring " << r.ring;
  }
}

// With the light along +z, the red value of a vertex is the z part of its unit normal. A normal
// along the vertex makes that z / 5: 1 at the pole and 0 at the equator.
TEST_F(Meshes, SphereNormalsPointAlongTheVertex) {
  Feedback fb = play_feedback(compile([] { MakeSphere(1, kWhite, 5, 8, 16); }));
  // Without this, an empty mesh would pass, as the loops below would check nothing.
  ASSERT_FALSE(fb.filled.empty());
  for (const FbPrim &p : fb.filled)
    for (const FbVertex &v : p.v) EXPECT_NEAR(v.r, v.z / 5, 3e-3);  // white light along +z
}

TEST_F(Meshes, SphereLowerHalvesAreMirroredOutward) {
  // A pair is created as (0, 0) on first access, so a count that was never raised reads as 0 in
  // the checks below.
  std::map<int, std::pair<int, int>> upper_lower;  // nhemi -> triangles above, below z = 0
  for (int nhemi : {1, 2, 3}) {
    Feedback fb = play_feedback(compile([&] { MakeSphere(nhemi, kWhite, 5, 4, 8); }));
    expect_outward(fb.filled);
    for (const FbPrim &p : fb.filled)
      (centroid(p)[2] > 0 ? upper_lower[nhemi].first : upper_lower[nhemi].second)++;
  }
  // One half has nothing below the equator, two add a lower half, and three add that lower half a
  // second time, which doubles the lower count and leaves the upper one unchanged.
  EXPECT_EQ(upper_lower[1].second, 0);
  EXPECT_EQ(upper_lower[2].first, upper_lower[1].first);
  EXPECT_GT(upper_lower[2].second, 0);
  EXPECT_EQ(upper_lower[3].first, upper_lower[1].first);
  EXPECT_EQ(upper_lower[3].second, 2 * upper_lower[2].second);
}

TEST_F(Meshes, SphereWithoutSlicesOrLayersDrawsNothing) {
  for (auto [nlayers, nslices] : {std::pair{0, 8}, {-3, 8}, {4, 0}, {4, -2}}) {
    // Structured bindings cannot be captured by name in C++17, so they are copied into l and s.
    Feedback fb = play_feedback(compile([l = nlayers, s = nslices] { MakeSphere(2, kWhite, 5, l, s); }));
    EXPECT_TRUE(fb.filled.empty()) << nlayers << " " << nslices;
  }
}

// ---- Cylinder ----

TEST_F(Meshes, CylinderSlicesAreClosedAndFaceOutward) {
  for (int nslices : {3, 4, 16}) {
    SCOPED_TRACE(nslices);
    // Light from +y separates the faces by brightness: the top cap gets 1, while the sides and the
    // bottom cap get 0.
    FbLight from_above{{0, 1, 0}};
    Feedback fb = play_feedback(compile([&] { Makecylinder(kWhite, 2, 4, nslices); }), from_above);
    // Each slice gives one triangle in each cap and two on the side, so 3 slices make 12.
    ASSERT_EQ(fb.filled.size(), 4u * nslices);
    expect_outward(fb.filled);
    int top = 0, bottom = 0;
    for (const FbPrim &p : fb.filled) {
      // A cap triangle has its centroid at y = 2 or -2. A side triangle has two corners at one end
      // and one at the other, so its centroid is at 2/3 or -2/3 and cannot be taken for a cap.
      float cy = centroid(p)[1];
      for (const FbVertex &v : p.v) {
        EXPECT_NEAR(std::fabs(v.y), 2, 2e-3);
        float r = std::hypot(v.x, v.z);
        // A vertex is either on the rim, at radius 2, or on the axis, as the centre of a cap.
        EXPECT_TRUE(std::fabs(r - 2) < 2e-3 || r < 2e-3);
        // Each triangle's own normal: caps face +-y, sides are horizontal.
        EXPECT_NEAR(v.r, std::fabs(cy) > 1.99f && cy > 0 ? 1 : 0, 2e-3);
      }
      top += std::fabs(cy - 2) < 1e-3;
      bottom += std::fabs(cy + 2) < 1e-3;
    }
    EXPECT_EQ(top, nslices);
    EXPECT_EQ(bottom, nslices);
  }
}

// ---- Box ----

TEST_F(Meshes, BoxFacesComeInOrderWithTheirCorners) {
  // width 2, height 4, length 6 about (1, 0, 0): x 0..2, y -2..2, z -3..3
  FbLight diagonal{{1, 1, 1}};
  // The sizes are passed as length along z, width along x and height along y, followed by the
  // centre, so 6, 2, 4 gives the extents above.
  Feedback fb = play_feedback(compile([] { Makebox(kWhite, 6, 2, 4, 1, 0, 0); }), diagonal);
  const float faces[6][4][3] = {
      {{0, -2, -3}, {0, 2, -3}, {2, 2, -3}, {2, -2, -3}}, {{0, -2, 3}, {2, -2, 3}, {2, 2, 3}, {0, 2, 3}},
      {{0, -2, -3}, {0, -2, 3}, {0, 2, 3}, {0, 2, -3}},   {{2, -2, -3}, {2, 2, -3}, {2, 2, 3}, {2, -2, 3}},
      {{0, 2, -3}, {0, 2, 3}, {2, 2, 3}, {2, 2, -3}},     {{0, -2, -3}, {2, -2, -3}, {2, -2, 3}, {0, -2, 3}},
  };
  const bool lit[6] = {false, true, false, true, true, false};  // faces toward +z, +x, +y
  ASSERT_EQ(fb.polys.size(), 6u);
  for (int f = 0; f < 6; f++) {
    SCOPED_TRACE(f);
    ASSERT_EQ(fb.polys[f].v.size(), 4u);
    for (int k = 0; k < 4; k++) {
      EXPECT_VERTEX(fb.polys[f].v[k], faces[f][k][0], faces[f][k][1], faces[f][k][2]);
      // The light direction has length sqrt(3), so a face turned toward +x, +y or +z gets 1 /
      // sqrt(3), about 0.577. The three opposite faces have a negative dot product, which lighting
      // clamps to 0.
      EXPECT_NEAR(fb.polys[f].v[k].r, lit[f] ? 1 / std::sqrt(3.0f) : 0, 2e-3);
    }
  }
}

// ---- Disks ----

namespace {

// Rim point of a disk of radius 5 at a degrees, in the x-z or the x-y plane.
std::array<float, 3> rim(float a, bool xy) {
  float r = a * 3.14159265f / 180;
  return xy ? std::array<float, 3>{5 * std::cos(r), 5 * std::sin(r), 0}
            : std::array<float, 3>{5 * std::cos(r), 0, 5 * std::sin(r)};
}

void expect_at(const FbVertex &v, const std::array<float, 3> &p) { EXPECT_VERTEX(v, p[0], p[1], p[2]); }

}  // namespace

TEST_F(Meshes, DiskOutlineIsARimWithRadiusLinesOnlyForSectors) {
  for (bool xy : {false, true}) {
    SCOPED_TRACE(xy ? "x-y" : "x-z");
    // Both functions take the same arguments, so one body checks both planes and only the expected
    // rim points differ.
    auto disk = xy ? MakeDisk_inXY : MakeDisk;
    // A full circle: 8 rim segments, no line to the centre.
    Feedback full = play_feedback(compile([&] { disk(kWhite, 5, 8, 0, 1, 360, 0); }));
    EXPECT_TRUE(full.polys.empty());
    ASSERT_EQ(full.lines.size(), 8u);
    for (int k = 0; k < 8; k++) {
      // The sweep is centred on the last argument: 360 degrees about 0 starts at -180, and 8
      // segments advance by 45 degrees each.
      expect_at(full.lines[k].v[0], rim(-180 + 45 * k, xy));
      expect_at(full.lines[k].v[1], rim(-135 + 45 * k, xy));
    }
    // A half disk toward 90 degrees: centre, rim from 0 to 180, back to the centre.
    Feedback half = play_feedback(compile([&] { disk(kWhite, 5, 4, 0, 1, 180, 90); }));
    // Four rim segments and two radius lines. The rim lines are therefore found at k + 1, between
    // the line out from the centre and the line back.
    ASSERT_EQ(half.lines.size(), 6u);
    expect_at(half.lines[0].v[0], {0, 0, 0});
    expect_at(half.lines[0].v[1], rim(0, xy));
    for (int k = 0; k < 4; k++) {
      expect_at(half.lines[k + 1].v[0], rim(45 * k, xy));
      expect_at(half.lines[k + 1].v[1], rim(45 * (k + 1), xy));
    }
    expect_at(half.lines[5].v[0], rim(180, xy));
    expect_at(half.lines[5].v[1], {0, 0, 0});
  }
}

TEST_F(Meshes, DiskFillIsVisibleFromBothSides) {
  for (bool xy : {false, true}) {
    SCOPED_TRACE(xy ? "x-y" : "x-z");
    auto disk = xy ? MakeDisk_inXY : MakeDisk;
    FbLight up{{0, 1, 0}};
    Feedback fb = play_feedback(compile([&] { disk(kWhite, 5, 4, 1, 1, 360, 0); }), up);
    EXPECT_TRUE(fb.lines.empty());
    ASSERT_EQ(fb.polys.size(), 8u);
    for (int k = 0; k < 4; k++) {
      // Each segment is filled twice in a row with opposite winding, so the two triangles of
      // segment k are at 2k and 2k + 1. For k = 0 the front runs centre, -90, -180 and the back
      // runs centre, -180, -90.
      const FbPrim &front = fb.polys[2 * k], &back = fb.polys[2 * k + 1];
      expect_at(front.v[0], {0, 0, 0});
      expect_at(front.v[1], rim(-180 + 90 * (k + 1), xy));
      expect_at(front.v[2], rim(-180 + 90 * k, xy));
      expect_at(back.v[1], rim(-180 + 90 * k, xy));
      expect_at(back.v[2], rim(-180 + 90 * (k + 1), xy));
      // The x-z disk's first winding faces +y; the x-y disk's normals are horizontal.
      EXPECT_NEAR(front.v[0].r, xy ? 0 : 1, 2e-3);
      EXPECT_NEAR(back.v[0].r, 0, 2e-3);
    }
  }
}

TEST_F(Meshes, DiskOutlineColourAndEmissionReset) {
  const float colour[4] = {0.8f, 0.2f, 0.5f, 1};
  struct Case {
    int fill;
    float r, g, b;
  } cases[] = {{0, 0.8f, 0.2f, 0.5f}, {2, 0.55f, 0.45f, 0.75f}, {3, 0.8f, 0.2f, 0.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fill);
    FbLight dark{{0, 0, 1}, false};  // only emission shows
    Feedback fb = play_feedback(compile([&] { MakeDisk(colour, 5, 6, c.fill, 2, 360, 180); }), dark);
    ASSERT_EQ(fb.lines.size(), 6u);
    for (const FbPrim &l : fb.lines) EXPECT_COLOUR(l.v[0], c.r, c.g, c.b, 1);
    // A filled disk has two triangles for each of the 6 segments, one for each side.
    EXPECT_EQ(fb.polys.size(), c.fill > 0 ? 12u : 0u);
    // Whatever is drawn after the disk, even from another list, does not glow. The rim
    // ends at (5, 0, 0), which a misplaced emission reset has been seen to pick up.
    Feedback next = play_feedback(compile([] {
      glBegin(GL_TRIANGLES);
      glNormal3f(0, 0, -1);  // turned away from the light: only emission could show
      glVertex3f(0, 0, 0);
      glVertex3f(1, 0, 0);
      glVertex3f(0, 1, 0);
      glEnd();
    }));
    ASSERT_EQ(next.polys.size(), 1u);
    EXPECT_COLOUR(next.polys[0].v[0], 0, 0, 0, 1);
  }
}

TEST_F(Meshes, OnlyTheXYDiskSetsItsDiffuseBeforeTheOutline) {
  const float grey[4] = {0.2f, 0.2f, 0.2f, 1};
  const float none[4] = {0, 0, 0, 1};
  for (bool xy : {false, true}) {
    // The black diffuse is set again for each disk, because material state outlives a list. A disk
    // that leaves diffuse alone then shows its emission only.
    GLuint list = compile([&] {
      glMaterialfv(GL_FRONT, GL_DIFFUSE, none);
      glNormal3f(0, 0, 1);
      (xy ? MakeDisk_inXY : MakeDisk)(grey, 5, 4, 0, 1, 360, 0);
    });
    Feedback fb = play_feedback(list);
    ASSERT_FALSE(fb.lines.empty());
    // emission 0.2, plus the diffuse 0.2 lit head-on when it was set
    EXPECT_NEAR(fb.lines[0].v[0].r, xy ? 0.4f : 0.2f, 2e-3) << xy;
  }
}

TEST_F(Meshes, DiskWithoutSegmentsDrawsNoRim) {
  // Fill 2 asks for both the surface and the outline, so both must be absent for a zero and for a
  // negative count.
  for (int nsegs : {0, -4}) {
    Feedback fb = play_feedback(compile([&] { MakeDisk(kWhite, 5, nsegs, 2, 1, 360, 0); }));
    EXPECT_TRUE(fb.polys.empty());
    EXPECT_TRUE(fb.lines.empty());
  }
}

// ---- Counts too large to tessellate ----

// Such counts would compile gigabytes, or stall a float angle that no longer
// advances; each mesh stops at the triangle limit with one warning line.
TEST_F(Meshes, HugeCountsStopAtTheTriangleLimitWithOneWarning) {
  struct Case {
    const char *what;
    std::function<void()> emit;
    const char *warning;
  };
  // The lowered counts come to the same total: 250000 cylinder slices of 4 triangles and 500000
  // disk segments of 2 are both 1000000 triangles. A circle in 100000000 slices advances by about
  // 6.3e-8 radians, less than half the spacing of floats from 2 upward, so adding it leaves such
  // an angle unchanged.
  const Case cases[] = {
      {"many halves", [] { MakeSphere(2147483647, kWhite, 1, 8, 10); }, "Warning: sphere mesh cut off at "},
      {"slices below angle precision", [] { MakeSphere(2, kWhite, 1, 8, 100000000); },
       "Warning: sphere mesh cut off at "},
      {"layers below angle precision", [] { MakeSphere(2, kWhite, 1, 100000000, 10); },
       "Warning: sphere mesh cut off at "},
      {"cylinder", [] { Makecylinder(kWhite, 1, 1, 2147483647); },
       "Warning: cylinder nslices count 2147483647 lowered to 250000.\n"},
      {"disk", [] { MakeDisk(kWhite, 1, 2147483647, 2, 1, 360, 0); },
       "Warning: disk nsegs count 2147483647 lowered to 500000.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    compile(c.emit);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this is a prefix test. The sphere
    // messages go on with text that is not compared here.
    EXPECT_EQ(out.rfind(c.warning, 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // An ordinary sphere must stay silent, so the warning is tied to the limit.
  testing::internal::CaptureStdout();
  compile([] { MakeSphere(2, kWhite, 1, 8, 10); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Normals, UnitCrossProductAndZeroVector) {
  const struct {
    float u[3], w[3], n[3];
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 3, 0}, {2, 0, 0}, {0, 0, -1}},
      {{1, 1, 0}, {0, 0, 2}, {0.70710678f, -0.70710678f, 0}},
  };
  for (const auto &c : cases) {
    float n[3];
    normcrossprod(c.u, c.w, n);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], c.n[i], 1e-6);
  }
  const float a[3] = {1, 2, 3};
  // The nines show that the zeros below were written by the call. Three equal corners have no
  // edges, so there is no direction to normalise.
  float n[3] = {9, 9, 9};
  std::string out = output_of([&] { normOFtriangle(a, a, a, n); });
  EXPECT_EQ(out, "zero out vector!\n");
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 0);
}
