// Definition builder: compiles colour changes, triangles, quads and primitive
// meshes into the display list of one ObjectType.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "geometry/geometry.h"
#include "image/image.h"
#include "scene/scene.h"
#include "platform/platform.h"

int qz_defobj_state = 0;
ObjectType *qz3d_typpt = nullptr;
int qz3dshape = 0;
float qz3d_rgb[4] = {0, 0, 0, 0};
int qz3d_newcolor = 1;
int qz3d_face = 0;
float qz3d_scale = 1.0f;
float qz3d_offset[3] = {0, 0, 0};
float qz3d_mscale = 1.0f;
float qz3d_moffset[3] = {0, 0, 0};
float qz3d_extent_lo[3] = {INFINITY, INFINITY, INFINITY};
float qz3d_extent_hi[3] = {-INFINITY, -INFINITY, -INFINITY};
int qz3d_extent_known = 1;
LightingLeft qz3d_left;

// ======================================================================
// Definitions
// ======================================================================

// A new ObjectType at the head of ObjectTypeList, named in Types_hashtable,
// owning the next display-list number.
BuilderState builder_state() {
  BuilderState b{qz_defobj_state, qz3dshape, qz3d_newcolor, qz3d_face, qz3d_extent_known, qz3d_typpt, {}, qz3d_scale,
                 {}, qz3d_mscale, {}, {}, {}, qz3d_left};
  std::copy(qz3d_rgb, qz3d_rgb + 4, b.rgb);
  std::copy(qz3d_offset, qz3d_offset + 3, b.offset);
  std::copy(qz3d_moffset, qz3d_moffset + 3, b.moffset);
  std::copy(qz3d_extent_lo, qz3d_extent_lo + 3, b.extent_lo);
  std::copy(qz3d_extent_hi, qz3d_extent_hi + 3, b.extent_hi);
  return b;
}

void set_builder_state(const BuilderState &b) {
  qz_defobj_state = b.defobj_state;
  qz3dshape = b.shape;
  qz3d_newcolor = b.newcolor;
  qz3d_face = b.face;
  qz3d_extent_known = b.extent_known;
  qz3d_typpt = b.typpt;
  std::copy(b.rgb, b.rgb + 4, qz3d_rgb);
  qz3d_scale = b.scale;
  std::copy(b.offset, b.offset + 3, qz3d_offset);
  qz3d_mscale = b.mscale;
  std::copy(b.moffset, b.moffset + 3, qz3d_moffset);
  std::copy(b.extent_lo, b.extent_lo + 3, qz3d_extent_lo);
  std::copy(b.extent_hi, b.extent_hi + 3, qz3d_extent_hi);
  qz3d_left = b.left;
}

ObjectType *add_object_type(const char *name) {
  ObjectType *type = new ObjectType;
  type->name = strdup(name);
  hash_add_item(type, type->name, Types_hashtable);
  type->dlist = N_Types++;
  type->transparent = 0;
  type->next = ObjectTypeList;
  ObjectTypeList = type;
  return type;
}

// ======================================================================
// Extent of the open definition
// ======================================================================

// A new list starts: no geometry yet, and nothing set in the lighting state.
static void forget_extent() {
  for (int a = 0; a < 3; a++) {
    qz3d_extent_lo[a] = INFINITY;
    qz3d_extent_hi[a] = -INFINITY;
  }
  qz3d_extent_known = 1;
  qz3d_left = {};
}

static void widen_extent(const float lo[3], const float hi[3]) {
  for (int a = 0; a < 3; a++) {
    qz3d_extent_lo[a] = std::min(qz3d_extent_lo[a], lo[a]);
    qz3d_extent_hi[a] = std::max(qz3d_extent_hi[a], hi[a]);
  }
}

static void settle_extent(ObjectType *type) {
  if (qz3d_extent_known) measure_type_extent(type, qz3d_extent_lo, qz3d_extent_hi, qz3d_left);
  forget_extent();
}

void builder_reset() {
  qz_defobj_state = 0;
  qz3d_typpt = nullptr;
  qz3dshape = 0;
  for (float &c : qz3d_rgb) c = 0;
  qz3d_newcolor = 1;
  qz3d_face = 0;
  qz3d_scale = 1.0f;
  for (float &o : qz3d_offset) o = 0;
  qz3d_mscale = 1.0f;
  for (float &o : qz3d_moffset) o = 0;
  forget_extent();
}

void scene_delete_lists() {
  if (N_Types > 1) glDeleteLists(1, static_cast<GLsizei>(N_Types - 1));
}

ObjectType *QZ3D_Define_Object_Begin(const char *name) {
  if (qz_defobj_state == 1) {
    printf("Error:  QZ3D_Define_Object_Begin( %s ) within another define.\n", name);
    platform_exit(1);
  }
  qz_defobj_state = 1;
  QZglNewList(N_Types);
  qz3dshape = 0;
  qz3d_scale = qz3d_mscale;
  for (int i = 0; i < 3; i++) qz3d_offset[i] = qz3d_moffset[i];
  qz_lastimage = QZimage_list;
  forget_extent();
  ObjectType *type = add_object_type(name);
  qz3d_typpt = type;
  if (QZverbose > 10) printf("Defining: '%s'\n", name);
  qz3d_newcolor = 1;
  return type;
}

static void end_batch() {
  if (qz3dshape != 0) QZglEnd();
  qz3dshape = 0;
}

void QZ3D_End_Batch() {
  end_batch();
  qz3d_extent_known = 0;
}

void QZ3D_Close_Definition() {
  end_batch();
  QZglEndList();
  qz_defobj_state = 0;
  if (qz3d_typpt)
    settle_extent(qz3d_typpt);
  else
    forget_extent();
}

// ======================================================================
// Nested definitions
// ======================================================================

// GL guarantees a modelview stack of 32 matrices; drawing an instance takes
// two (the view and the instance's own), and every nested copy pushes one.
constexpr int kMaxNestDepth = 30;
// List calls one playback of a definition may make: a million copies already
// take a good part of a second per instance and frame.
constexpr long long kMaxNestedCopies = 1 << 20;

bool QZ3D_Admit_Nested(const ObjectType *inner) {
  ObjectType *outer = qz3d_typpt;
  if (!outer) return true;  // the open definition was removed: its list is never drawn
  if (inner == outer) {
    printf("Error: definition '%s' cannot contain itself; inst_obj skipped.\n", outer->name);
    return false;
  }
  if (inner->nest_depth + 1 > kMaxNestDepth) {
    printf("Error: '%s' in '%s' would nest definitions %d deep, more than %d; inst_obj skipped.\n", inner->name,
           outer->name, inner->nest_depth + 1, kMaxNestDepth);
    return false;
  }
  const long long copies = outer->nested_copies + inner->nested_copies;
  if (copies > kMaxNestedCopies) {
    printf("Error: '%s' in '%s' would make %lld nested copies, more than %lld; inst_obj skipped.\n", inner->name,
           outer->name, copies, kMaxNestedCopies);
    return false;
  }
  outer->nest_depth = std::max(outer->nest_depth, inner->nest_depth + 1);
  outer->nested_copies = copies;
  return true;
}

// Textures cannot be created while a list is being compiled, so the pictures
// first shown in this definition get theirs now.
void QZ3D_Define_Object_End() {
  QZ3D_Close_Definition();
  QZbuild_image_textures(qz_lastimage, "QZ3D Warning");
}

// ======================================================================
// Colour, triangles and quads
// ======================================================================

void QZ3D_Set_Color(float red, float green, float blue, float alpha) {
  qz3d_rgb[0] = red;
  qz3d_rgb[1] = green;
  qz3d_rgb[2] = blue;
  qz3d_rgb[3] = alpha;
  if (alpha < QZ_OPAQUE_ALPHA && qz3d_typpt) qz3d_typpt->transparent = 1;
  qz3d_newcolor = 1;
}

void QZ3D_Emit_Color(bool report) {
  if (!qz3d_newcolor) return;
  end_batch();
  emit_diffuse(qz3d_left, qz3d_rgb);
  qz3d_newcolor = 0;
  if (report && QZverbose > 100)
    printf("rgb = %g %g %g %g\n", qz3d_rgb[0], qz3d_rgb[1], qz3d_rgb[2], qz3d_rgb[3]);
}

static void transform_vertex(float p[3]) {
  for (int i = 0; i < 3; i++) p[i] = qz3d_scale * p[i] + qz3d_offset[i];
}

// Begins a batch of the given kind unless one is already open.
static void open_batch(int shape, GLenum mode) {
  if (qz3dshape == shape) return;
  QZglBegin(mode);
  qz3dshape = shape;
}

// report prints the face's normal above verbosity 100, once it is known.
static void emit_face(const float *const corners[], int count, bool report) {
  float n[3] = {0, 0, 0};
  normOFtriangle(corners[0], corners[1], corners[2], n);
  if (report && QZverbose > 100) printf("tvec = %g %g %g\n", n[0], n[1], n[2]);
  emit_normal(qz3d_left, n);
  for (int i = 0; i < count; i++) {
    QZglVertex3fv(corners[i]);
    widen_extent(corners[i], corners[i]);
  }
}

static void add_triangle(int sides, const float p[3][3], bool report) {
  if (qz3dshape == 2) end_batch();
  QZ3D_Emit_Color(true);
  open_batch(1, GL_TRIANGLES);
  const float *front[] = {p[0], p[1], p[2]};
  emit_face(front, 3, report);
  if (sides > 1) {
    const float *back[] = {p[1], p[0], p[2]};
    emit_face(back, 3, false);
  }
}

static void add_quad(int sides, const float p[4][3], bool report) {
  if (qz3dshape == 1) end_batch();
  QZ3D_Emit_Color(true);
  open_batch(2, GL_QUADS);
  const float *front[] = {p[0], p[1], p[2], p[3]};
  emit_face(front, 4, report);
  if (sides > 1) {
    const float *back[] = {p[0], p[3], p[2], p[1]};
    emit_face(back, 4, false);
  }
}

void QZ3D_Add_Triangle(int sides, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                       float y3, float z3) {
  float p[3][3] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}};
  for (float *corner : p) transform_vertex(corner);
  add_triangle(sides, p, false);
}

void QZ3D_Add_Quad(int sides, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                   float z3, float x4, float y4, float z4) {
  float p[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
  for (float *corner : p) transform_vertex(corner);
  add_quad(sides, p, false);
}

void QZ3D_Add_Placed_Triangle(int sides, const float p[3][3]) { add_triangle(sides, p, true); }

void QZ3D_Add_Placed_Quad(int sides, const float p[4][3]) { add_quad(sides, p, true); }

// ======================================================================
// Scale and offset
// ======================================================================

void QZ3D_Change_Object_Scale(float factor) { qz3d_scale *= factor; }

void QZ3D_Set_Scale(float scale) { qz3d_mscale = scale; }

void QZ3D_Change_Object_Offset(float dx, float dy, float dz) {
  qz3d_offset[0] += dx;
  qz3d_offset[1] += dy;
  qz3d_offset[2] += dz;
}

void QZ3D_Set_Offset(float x, float y, float z) {
  qz3d_moffset[0] = x;
  qz3d_moffset[1] = y;
  qz3d_moffset[2] = z;
}

// ======================================================================
// Primitive definitions
// ======================================================================

// A primitive's type, named and listed like any definition.
static ObjectType *primitive_type(const char *name, const char *defining_line) {
  ObjectType *type = add_object_type(name);
  if (QZverbose > 10) printf(defining_line, name);
  return type;
}

// The list a mesh goes into: the type's own, which is closed after the mesh,
// or the open definition's; and the scene's mesh triangles before the mesh.
struct PrimitiveList {
  bool own;
  long triangles_before;
};

// Opens the list the mesh goes into: the type's own, or the open definition's,
// whose batch must end first (the type's own list then stays empty).
static PrimitiveList open_primitive_list(ObjectType *type, float transp) {
  bool own = qz_defobj_state == 0;
  if (own) {
    QZglNewList(type->dlist);
    forget_extent();
  } else {
    end_batch();
  }
  if (transp < QZ_OPAQUE_ALPHA) type->transparent = 1;
  QZ_mesh_left = {};
  return {own, QZ_mesh_triangles};
}

// The mesh lies within the box of the given half-sizes about the origin, or,
// with no sizes, somewhere not worked out.
// The mesh's triangles go back to the scene's total when the definition whose
// list holds them is deleted.
static void close_primitive_list(ObjectType *type, PrimitiveList list, const float *half = nullptr) {
  add_lighting_left(qz3d_left, QZ_mesh_left);
  ObjectType *holder = list.own ? type : qz3d_typpt;
  if (holder) holder->mesh_triangles += QZ_mesh_triangles - list.triangles_before;
  if (half) {
    const float lo[3] = {-std::fabs(half[0]), -std::fabs(half[1]), -std::fabs(half[2])};
    const float hi[3] = {std::fabs(half[0]), std::fabs(half[1]), std::fabs(half[2])};
    widen_extent(lo, hi);
  } else {
    qz3d_extent_known = 0;
  }
  if (!list.own) return;
  QZglEndList();
  settle_extent(type);
}

void QZ3D_Define_Sphere(const char *name, int nhemi, float radius, int nslices, int nlayers, float red,
                        float green, float blue, float transp) {
  ObjectType *type = primitive_type(name, "Defining sphere : '%s'\n");
  if (QZverbose > 2) printf("Using hemi=%d, %f %f %f %f\n", nhemi, red, green, blue, transp);
  PrimitiveList list = open_primitive_list(type, transp);
  const float colour[4] = {red, green, blue, transp};
  MakeSphere(nhemi, colour, radius, nlayers, nslices);
  const float half[3] = {radius, radius, radius};
  close_primitive_list(type, list, half);
}

void QZ3D_Define_Cylinder(const char *name, float radius, int nslices, float height, float red, float green,
                          float blue, float transp) {
  ObjectType *type = primitive_type(name, "Defining cylinder : '%s'\n");
  if (QZverbose > 2) printf("Using %f %f %f %f\n", red, green, blue, transp);
  PrimitiveList list = open_primitive_list(type, transp);
  const float colour[4] = {red, green, blue, transp};
  Makecylinder(colour, radius, height, nslices);
  const float half[3] = {radius, height / 2, radius};
  close_primitive_list(type, list, half);
}

using DiskMesh = void (*)(const float *, float, int, int, float, float, float);

static void define_disk(DiskMesh mesh, const char *name, float radius, int nsegs, float red, float green,
                        float blue, float transp, int fill, float thickness, float angle, float direction) {
  ObjectType *type = primitive_type(name, "Defining Disk: '%s'\n");
  if (QZverbose > 2) printf(" Define Disk r=%f g=%f b=%f transp=%f\n", red, green, blue, transp);
  PrimitiveList list = open_primitive_list(type, transp);
  const float colour[4] = {red, green, blue, transp};
  mesh(colour, radius, nsegs, fill, thickness, angle, direction);
  close_primitive_list(type, list);
}

void QZ3D_Define_Disk(const char *name, float radius, int nsegs, float red, float green, float blue,
                      float transp, int fill, float thickness, float angle, float direction) {
  define_disk(MakeDisk, name, radius, nsegs, red, green, blue, transp, fill, thickness, angle, direction);
}

void QZ3D_Define_Disk_XY(const char *name, float radius, int nsegs, float red, float green, float blue,
                         float transp, int fill, float thickness, float angle, float direction) {
  define_disk(MakeDisk_inXY, name, radius, nsegs, red, green, blue, transp, fill, thickness, angle,
              direction);
}

void QZ3D_Define_Box(const char *name, float length, float width, float height, float red, float green,
                     float blue, float transp) {
  ObjectType *type = primitive_type(name, "Defining box : '%s'\n");
  if (QZverbose > 2) printf("Box using %f %f %f %f\n", red, green, blue, transp);
  PrimitiveList list = open_primitive_list(type, transp);
  const float colour[4] = {red, green, blue, transp};
  Makebox(colour, length, width, height, 0, 0, 0);
  const float half[3] = {width / 2, height / 2, length / 2};
  close_primitive_list(type, list, half);
}
