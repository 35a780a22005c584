// Meshes of the primitive shapes. The angle constants are deliberately the
// short ones, not full-precision pi: they are part of the shapes' geometry.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "geometry/geometry.h"

LightingLeft QZ_mesh_left;

long QZ_mesh_triangles = 0;

void geometry_reset() {
  QZ_mesh_left = {};
  QZ_mesh_triangles = 0;
  list_record_reset();
}

void normcrossprod(const float u[3], const float w[3], float normal[3]) {
  normal[0] = u[1] * w[2] - u[2] * w[1];
  normal[1] = u[2] * w[0] - u[0] * w[2];
  normal[2] = u[0] * w[1] - u[1] * w[0];
  float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  if (len == 0.0f) {
    printf("zero out vector!\n");
    return;
  }
  for (int i = 0; i < 3; i++) normal[i] /= len;
}

void normOFtriangle(const float a[3], const float b[3], const float c[3], float normal[3]) {
  const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  normcrossprod(u, w, normal);
}

void emit_diffuse(LightingLeft &left, const float colour[4]) {
  QZglMaterialfv(GL_FRONT, GL_DIFFUSE, colour);
  left.sets_diffuse = 1;
  std::copy(colour, colour + 4, left.diffuse);
}

void emit_normal(LightingLeft &left, const float n[3]) {
  QZglNormal3fv(n);
  left.sets_normal = 1;
  std::copy(n, n + 3, left.normal);
}

void add_lighting_left(LightingLeft &left, const LightingLeft &later) {
  if (later.sets_diffuse) {
    left.sets_diffuse = 1;
    std::copy(later.diffuse, later.diffuse + 4, left.diffuse);
  }
  if (later.sets_normal) {
    left.sets_normal = 1;
    std::copy(later.normal, later.normal + 3, left.normal);
  }
}

void MYglNormal3fv(const float v[3]) {
  float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float n[3] = {v[0] * inv, v[1] * inv, v[2] * inv};
  emit_normal(QZ_mesh_left, n);
}

// Counts far beyond any useful tessellation (nslices=100000000,
// nhemi=2147483647) would compile gigabytes into a display list, and angle
// steps below the float precision of the angle would stop advancing it; no
// mesh gets more triangles than this.
constexpr long kMeshTriangleLimit = 1000000;
// Many meshes at that limit would still take gigabytes together (a mesh
// triangle costs some 35 bytes of compiled list); the scene's meshes share
// this total, a few hundred megabytes' worth.
constexpr long kSceneTriangleLimit = 10 * kMeshTriangleLimit;

void mesh_triangles_released(long n) { QZ_mesh_triangles -= n; }

// Triangles the next mesh may have: the per-mesh limit, or what the scene's
// total has left when that is less.
static long mesh_allowance() { return std::min(kMeshTriangleLimit, kSceneTriangleLimit - QZ_mesh_triangles); }

static bool total_binds(long allowance) { return allowance < kMeshTriangleLimit; }

// ======================================================================
// Sphere
// ======================================================================

// Triangles the sphere may still emit; reported once when it runs out.
struct SphereBudget {
  long allowance = mesh_allowance();
  long left = allowance;
  bool spent = false;
  bool take(long n) {
    if (!spent && n > left) {
      report_cut();
      spent = true;
    }
    if (spent) return false;
    left -= n;
    return true;
  }
  void report_cut() const {
    if (total_binds(allowance))
      printf("Warning: sphere mesh cut off at %ld triangles: the scene's meshes reached their total of %ld.\n",
             allowance - left, kSceneTriangleLimit);
    else
      printf("Warning: sphere mesh cut off at %ld triangles.\n", allowance - left);
  }
};

struct SpherePoint {
  float p[3];
};

static void sphere_vertex(const SpherePoint &v) {
  MYglNormal3fv(v.p);
  QZglVertex3fv(v.p);
}

// The -z half repeats the +z half's triangles with the last two corners
// exchanged, so that it faces outward too.
static void sphere_triangle(const SpherePoint &a, const SpherePoint &b, const SpherePoint &c, bool mirror) {
  sphere_vertex(a);
  sphere_vertex(mirror ? c : b);
  sphere_vertex(mirror ? b : c);
}

static SpherePoint ring_point(float r, float angle, float z) {
  return {{r * std::cos(angle), r * std::sin(angle), z}};
}

struct SphereBand {
  float r0, z0, r1, z1;  // inner ring (nearer the pole) and outer ring
  float seg, offset;     // segment angle and rotation of this band
  bool subdivide;        // three triangles per segment
  bool mirror;
};

// Draws one band; returns the squared chord of one outer-ring segment.
static float sphere_band(const SphereBand &b, SphereBudget &budget) {
  float theta = b.seg + b.offset;
  SpherePoint A = ring_point(b.r0, theta - 1.5f * b.seg, b.z0);
  SpherePoint B = ring_point(b.r1, theta - b.seg, b.z1);
  while (theta < 6.28318f + b.offset + b.seg / 2 && budget.take(b.subdivide ? 3 : 2)) {
    SpherePoint C = ring_point(b.r0, theta - b.seg / 2, b.z0);
    SpherePoint D = ring_point(b.r1, theta, b.z1);
    if (b.subdivide) {
      SpherePoint M = ring_point(b.r1, theta - b.seg / 2, b.z1);
      sphere_triangle(C, B, M, b.mirror);
      sphere_triangle(C, M, D, b.mirror);
    } else {
      sphere_triangle(C, B, D, b.mirror);
    }
    sphere_triangle(A, B, C, b.mirror);
    A = {{C.p[0], C.p[1], A.p[2]}};
    B = {{D.p[0], D.p[1], B.p[2]}};
    theta += b.seg;
  }
  SpherePoint next = ring_point(b.r1, theta, b.z1);
  float dx = B.p[0] - next.p[0], dy = B.p[1] - next.p[1];
  return dx * dx + dy * dy;
}

// One half: i == 0 the +z half, i >= 1 the -z half. The stagger toggle runs
// on across halves.
static void sphere_half(int i, float radius, int nlayers, int nslices, int &toggle, SphereBudget &budget) {
  int n = nslices;
  bool subdivide = false;
  float offset = 0;
  float delta = 1.570795f / nlayers;
  if (i >= 1) delta = -delta;
  float phi = i == 0 ? delta : delta + 3.14159f;
  const float stop = 1.570795f + delta / 2;
  while ((i == 0 ? phi < stop : phi > stop) && !budget.spent) {
    float seg = 6.28318f / n;
    if (toggle == 1) {
      offset = offset + seg / 2;
      toggle = 0;
    } else {
      offset = 0;
      toggle = 1;
    }
    SphereBand band{radius * std::sin(phi - delta), radius * std::cos(phi - delta), radius * std::sin(phi),
                    radius * std::cos(phi), seg, offset, subdivide, i >= 1};
    float chord2 = sphere_band(band, budget);
    float dr = band.r1 - band.r0, dz = band.z0 - band.z1;
    float meridian2 = dr * dr + dz * dz;
    if (subdivide) {
      n *= 2;
      subdivide = false;
    }
    if (chord2 > 2.5f * meridian2 && toggle == 0) subdivide = true;
    phi += delta;
  }
}

void MakeSphere(int nhemi, const float colour[4], float radius, int nlayers, int nslices) {
  emit_diffuse(QZ_mesh_left, colour);
  QZglBegin(GL_TRIANGLES);
  // Counts below one would make the angle steps run away from their limits.
  if (nlayers >= 1 && nslices >= 1) {
    int toggle = 0;
    SphereBudget budget;
    for (int i = 0; i < nhemi && !budget.spent; i++) sphere_half(i, radius, nlayers, nslices, toggle, budget);
    QZ_mesh_triangles += budget.allowance - budget.left;
  }
  QZglEnd();
}

// ======================================================================
// Cylinder and box
// ======================================================================

static void flat_face(const float *const corners[], int count) {
  float n[3] = {0, 0, 0};
  normOFtriangle(corners[0], corners[1], corners[2], n);
  emit_normal(QZ_mesh_left, n);
  for (int i = 0; i < count; i++) QZglVertex3fv(corners[i]);
}

static void cylinder_slice(float radius, float half, float a, float b) {
  const float P1[3] = {radius * std::cos(a), half, radius * std::sin(a)};
  const float P2[3] = {radius * std::cos(b), half, radius * std::sin(b)};
  const float Q1[3] = {P1[0], -half, P1[2]};
  const float Q2[3] = {P2[0], -half, P2[2]};
  const float T[3] = {0, half, 0};
  const float O[3] = {0, -half, 0};
  const float *const tris[4][3] = {{T, P2, P1}, {Q1, P1, P2}, {Q1, P2, Q2}, {Q1, Q2, O}};
  for (const auto &t : tris) flat_face(t, 3);
}

// Counts above what the next mesh may have are lowered to it, with one line;
// the triangles are counted into the scene's total.
static int limited_count(const char *what, int count, int triangles_each) {
  const long allowance = mesh_allowance();
  const long most = allowance / triangles_each;
  if (count > most) {
    if (total_binds(allowance))
      printf("Warning: %s count %d lowered to %ld: the scene's meshes reached their total of %ld triangles.\n", what,
             count, most, kSceneTriangleLimit);
    else
      printf("Warning: %s count %d lowered to %ld.\n", what, count, most);
    count = static_cast<int>(most);
  }
  if (count > 0) QZ_mesh_triangles += long(count) * triangles_each;
  return count;
}

void Makecylinder(const float colour[4], float radius, float height, int nslices) {
  nslices = limited_count("cylinder nslices", nslices, 4);
  emit_diffuse(QZ_mesh_left, colour);
  QZglBegin(GL_TRIANGLES);
  if (nslices >= 1) {
    const float step = 6.2832f / nslices;
    float a = 0;
    do {
      cylinder_slice(radius, height / 2, a, a + step);
      a += step;
    } while (a < 6.2832f - step / 2);
  }
  QZglEnd();
}

void Makebox(const float colour[4], float length, float width, float height, float cx, float cy, float cz) {
  const float x0 = cx - width / 2, x1 = cx + width / 2;
  const float y0 = cy - height / 2, y1 = cy + height / 2;
  const float z0 = cz - length / 2, z1 = cz + length / 2;
  const float faces[6][4][3] = {
      {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},  // -z
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // +z
      {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}},  // -x
      {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // +x
      {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},  // +y
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // -y
  };
  emit_diffuse(QZ_mesh_left, colour);
  QZglBegin(GL_QUADS);
  for (const auto &f : faces) {
    const float *const corners[4] = {f[0], f[1], f[2], f[3]};
    flat_face(corners, 4);
  }
  QZglEnd();
}

// ======================================================================
// Disks
// ======================================================================

struct DiskShape {
  bool in_xy;       // x-y plane instead of x-z
  float radius;
  float start;      // first rim angle, radians
  float step;       // angle of one segment
  int nsegs;        // segments to draw; 0 when the sector is empty
  float arc;        // whole sector angle
};

static void disk_point(const DiskShape &d, float a, float p[3]) {
  p[0] = d.radius * std::cos(a);
  p[1] = d.in_xy ? d.radius * std::sin(a) : 0.0f;
  p[2] = d.in_xy ? 0.0f : d.radius * std::sin(a);
}

// Rim angles are taken from the segment index, not summed step by step, so
// that rounding cannot add a segment past the sector's end.
static float disk_angle(const DiskShape &d, int k) { return d.start + k * d.step; }

static void disk_fill(const DiskShape &d, const float colour[4]) {
  static const float O[3] = {0, 0, 0};
  emit_diffuse(QZ_mesh_left, colour);
  QZglBegin(GL_TRIANGLES);
  for (int k = 0; k < d.nsegs; k++) {
    float p[3], q[3];
    disk_point(d, disk_angle(d, k), p);
    disk_point(d, disk_angle(d, k + 1), q);
    const float *const front[3] = {O, q, p};
    const float *const back[3] = {O, p, q};
    flat_face(front, 3);
    flat_face(back, 3);
  }
  QZglEnd();
}

static void outline_colour(const float colour[4], int fill, float out[4]) {
  for (int i = 0; i < 3; i++) {
    float c = colour[i];
    out[i] = fill == 2 ? (c > 0.5f ? c - 0.25f : c + 0.25f) : c;
  }
  out[3] = colour[3];
}

static void disk_outline(const DiskShape &d, const float outline[4], float thickness) {
  static const float O[3] = {0, 0, 0};
  const bool sector = d.arc < 6.28f;
  float p[3];
  QZglMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, outline);
  QZglLineWidth(thickness);
  QZglBegin(GL_LINES);
  disk_point(d, d.start, p);
  if (sector) {
    QZglVertex3fv(O);
    QZglVertex3fv(p);
  }
  for (int k = 0; k < d.nsegs; k++) {
    QZglVertex3fv(p);
    disk_point(d, disk_angle(d, k + 1), p);
    QZglVertex3fv(p);
  }
  if (sector) {
    QZglVertex3fv(p);
    QZglVertex3fv(O);
  }
  QZglEnd();
  // After glEnd, not before it: compiled into a display list, a material change
  // that follows a block's last vertex has been seen to take that vertex's
  // position as its value, leaving the next geometry glowing.
  QZglMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
}

static void make_disk(bool in_xy, const float colour[4], float radius, int nsegs, int fill, float thickness,
                      float angle, float direction) {
  nsegs = limited_count("disk nsegs", nsegs, 2);
  const float arc = angle * 3.1416f / 180;
  const float dir = direction * 3.14159f / 180;
  const DiskShape d{in_xy, radius, dir - arc / 2, arc / nsegs, nsegs >= 1 && arc > 0 ? nsegs : 0, arc};
  if (fill > 0) disk_fill(d, colour);
  if (fill == 1) return;
  float outline[4];
  outline_colour(colour, fill, outline);
  if (in_xy) emit_diffuse(QZ_mesh_left, colour);
  disk_outline(d, outline, thickness);
}

void MakeDisk(const float colour[4], float radius, int nsegs, int fill, float thickness, float angle,
              float direction) {
  make_disk(false, colour, radius, nsegs, fill, thickness, angle, direction);
}

void MakeDisk_inXY(const float colour[4], float radius, int nsegs, int fill, float thickness, float angle,
                   float direction) {
  make_disk(true, colour, radius, nsegs, fill, thickness, angle, direction);
}
