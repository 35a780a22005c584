// Definition tags: the def_obj block with its colour, triangle, quad and box
// tags, and the one-tag primitive definitions.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "geometry/geometry.h"
#include "image/image.h"
#include "scene/scene.h"
#include "script/script.h"
#include "platform/platform.h"

BoundingBox qz_bbox;

void definition_tags_reset() { qz_bbox = BoundingBox(); }

namespace {

constexpr float QZ_BBOX_EMPTY = 8999999488.0f;

// ======================================================================
// Named attributes
// ======================================================================

// One attribute of a tag without a positional form: a float or an int value.
struct Attr {
  const char *name;
  float *f = nullptr;
  int *i = nullptr;
  const char *what = nullptr;  // word in the bad-value message, when not the name
  bool prefix = false;         // the name word only has to begin with name
  bool fill_range = false;     // values outside 0..2 are reported too
};

const Attr *find_attr(const Attr *attrs, size_t count, const char *word) {
  for (size_t k = 0; k < count; k++) {
    const Attr &a = attrs[k];
    if (a.prefix ? has_prefix(word, a.name) : strcmp(word, a.name) == 0) return &a;
  }
  return nullptr;
}

bool read_attr_value(const Attr &a, const char *value) {
  if (a.f) return scan_float(value, a.f);
  if (!scan_int(value, a.i)) return false;
  return !a.fill_range || (*a.i >= 0 && *a.i <= 2);
}

// Alternating name (set E) and value (set F) words up to the end of the text.
// Bad values are reported "in bad_in", unknown names "in 'tag'".
template <size_t N>
void read_named(TagWords &words, const Attr (&attrs)[N], const char *bad_in, const char *tag) {
  for (const char *name = words.next(QZ_SEP_E); *name; name = words.next(QZ_SEP_E)) {
    const Attr *a = find_attr(attrs, N, name);
    if (!a) {
      printf("Unexpected value in '%s' tag, '%s'\n", tag, name);
      continue;
    }
    const char *value = words.next(QZ_SEP_F);
    if (!read_attr_value(*a, value))
      printf("Error: Bad %s value in %s '%s'\n", a->what ? a->what : a->name, bad_in, value);
  }
}

// ======================================================================
// Colours
// ======================================================================

// Index of c in letters, or -1 (also for the terminating 0).
int letter_index(char c, const char *letters) {
  const char *at = c ? strchr(letters, c) : nullptr;
  return at ? static_cast<int>(at - letters) : -1;
}

// r, g, b and t by first letter; any other word is positional, component i
// being the word's place among the name words. code numbers the messages.
void read_color_words(const char *text, float rgb[4], int code) {
  static const char *const component_names[] = {"red", "green", "blue", "transp"};
  TagWords words(text);
  words.next(QZ_SEP_C);
  for (int i = 0;; i++) {
    const char *word = words.next(QZ_SEP_C);
    if (!*word) return;
    int k = letter_index(word[0], "rgbt");
    if (k >= 0) {
      const char *value = words.next(QZ_SEP_C);
      if (!scan_float(value, &rgb[k]))
        printf("Error%d: Reading color(%s) '%s'\n", code, component_names[k], value);
    } else if (i <= 3 && !scan_float(word, &rgb[i])) {
      printf("Error%d: Reading color(%d)  '%s'\n", code, i, word);
    }
  }
}

// Colour through the builder, which also marks a translucent definition.
void set_color_from_tag(int code) {
  float rgb[4] = {qz3d_rgb[0], qz3d_rgb[1], qz3d_rgb[2], qz3d_rgb[3]};
  read_color_words(QZ_tag, rgb, code);
  QZ3D_Set_Color(rgb[0], rgb[1], rgb[2], rgb[3]);
}

// ======================================================================
// Triangle and quad blocks
// ======================================================================

// x, y and z by first letter, or positional. Each coordinate read is scaled
// and offset at once; one that does not convert has its old value placed again.
void read_vertex(float v[3]) {
  TagWords words(QZ_tag);
  words.next(QZ_SEP_C);
  for (int i = 0;; i++) {
    const char *word = words.next(QZ_SEP_C);
    if (!*word) return;
    int axis = letter_index(word[0], "xyz");
    if (axis >= 0)
      word = words.next(QZ_SEP_C);
    else if (i <= 2)
      axis = i;
    else
      continue;
    if (!scan_float(word, &v[axis])) printf("Error1: Reading line '%s'\n", word);
    v[axis] = qz3d_scale * v[axis] + qz3d_offset[axis];
  }
}

void widen_bounding_box(const float p[3]) {
  for (int a = 0; a < 3; a++) {
    if (p[a] < qz_bbox.min[a]) qz_bbox.min[a] = p[a];
    if (p[a] > qz_bbox.max[a]) qz_bbox.max[a] = p[a];
  }
}

void print_corners(const float p[][3], int shown) {
  for (int k = 0; k < shown; k++) printf("Vrt[%d] = %g %g %g\n", k, p[k][0], p[k][1], p[k][2]);
}

void add_triangle(const float p[][3], int sides) {
  QZ3D_Add_Placed_Triangle(sides, p);
  if (qz_bbox.active)
    for (int k = 0; k < 3; k++) widen_bounding_box(p[k]);
  if (QZverbose > 100) print_corners(p, 3);
}

// The quad block sets its colour silently; only triangles report it.
void add_quad(const float p[][3], int sides) {
  QZ3D_Emit_Color(false);
  QZ3D_Add_Placed_Quad(sides, p);
  if (QZverbose > 100) print_corners(p, 3);
}

struct FaceBlock {
  const char *closing;  // found anywhere in a tag's text, it ends the block
  int corners;          // vertices per face
  void (*add)(const float v[][3], int sides);
  void (*color)();  // the block's "col " sub-tag
};

// The triangle block's colour leaves the definition's transparency alone.
void tri_color() {
  read_color_words(QZ_tag, qz3d_rgb, 20);
  qz3d_newcolor = 1;
}

void quad_color() { set_color_from_tag(20); }

const FaceBlock tri_block = {"/tri", 3, add_triangle, tri_color};
const FaceBlock quad_block = {"/quad", 4, add_quad, quad_color};

// Reads the block's sub-tags up to its closing tag; every corners-th vertex
// completes a face, vertices left over at the close are dropped.
void read_face_block(ReadPass &pass, const FaceBlock &block, int sides) {
  float(&v)[4][3] = pass.vertices;
  int counter = 0;
  for (;;) {
    QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
    if (strstr(QZ_tag, block.closing)) return;
    if (strncmp(QZ_tag, "col ", 4) == 0) {
      block.color();
    } else if (strncmp(QZ_tag, "vrt ", 4) == 0) {
      read_vertex(v[counter]);
      if (counter == block.corners - 1) {
        block.add(v, sides);
        counter = 0;
      } else {
        counter++;
      }
    } else {
      printf("Error: Reading line, unknown tag '%s'\n", QZ_tag);
      platform_exit(1);
    }
  }
}

// ======================================================================
// Primitive tags
// ======================================================================

struct PrimitiveColor {
  float r = 0.3f, g = 0.3f, b = 0.3f, transp = 1.0f;
};

void refuse_nested(const char *tag) {
  if (qz_defobj_state == 1) {
    printf("Error:  <%s> within another define.\n", tag);
    platform_exit(1);
  }
}

// The tag word, then "name=" (or "kind=", any case), then the type's name.
std::string read_primitive_name(TagWords &words, const char *tag, const DelimiterSet &key_separators) {
  words.next(QZ_SEP_G);
  const char *key = words.next(key_separators);
  if (strcasecmp(key, "name") != 0 && strcasecmp(key, "kind") != 0)
    printf("Error: Reading %s.  Encountered '%s', not 'name='.\n", tag, key);
  return words.next(QZ_SEP_H);
}

void print_bounding_box() {
  if (!ObjectTypeList) return;
  const float *lo = qz_bbox.min, *hi = qz_bbox.max;
  printf("%s: minx=%g maxx=%g xcntr=%g, miny=%g maxy=%g ycntr=%g, minz=%g maxz=%g zcntr=%g\n",
         ObjectTypeList->name, lo[0], hi[0], (lo[0] + hi[0]) / 2, lo[1], hi[1], (lo[1] + hi[1]) / 2, lo[2],
         hi[2], (lo[2] + hi[2]) / 2);
}

}  // namespace

void start_bounding_box() {
  qz_bbox.active = 1;
  for (int a = 0; a < 3; a++) {
    qz_bbox.min[a] = QZ_BBOX_EMPTY;
    qz_bbox.max[a] = -QZ_BBOX_EMPTY;
  }
}

// ======================================================================
// The def_obj block
// ======================================================================

void tag_def_obj(ReadPass &) {
  if (QZverbose > 2000) printf(" def_obj\n");
  qz_bbox.active = 0;
  QZ3D_Define_Object_Begin(QZ_contents);
}

void tag_col(ReadPass &) {
  if (QZverbose > 2000) printf(" color\n");
  set_color_from_tag(10);
}

void tag_tri(ReadPass &pass) {
  if (QZverbose > 2000) printf(" tri");
  if (qz3dshape == 2) QZ3D_End_Batch();
  read_face_block(pass, tri_block, QZ_tag[3] == '2' ? 2 : 1);
}

void tag_quad(ReadPass &pass) {
  if (QZverbose > 2000) printf(" quad");
  if (qz3dshape == 1) QZ3D_End_Batch();
  read_face_block(pass, quad_block, QZ_tag[4] == '2' ? 2 : 1);
}

void tag_MakeBox(ReadPass &) {
  PrimitiveColor c;
  float length = 1, width = 1, height = 1, x = 0, y = 0, z = 0;
  if (QZverbose > 2000) printf(" MakeBox");
  QZ3D_End_Batch();
  const Attr attrs[] = {{"r", &c.r},         {"g", &c.g},       {"b", &c.b},         {"transp", &c.transp},
                        {"length", &length}, {"width", &width}, {"height", &height}, {"x", &x},
                        {"y", &y},           {"z", &z}};
  TagWords words(QZ_tag);
  words.next(QZ_SEP_E);
  read_named(words, attrs, "def_box", "MakeBox");
  if (c.transp < QZ_OPAQUE_ALPHA && qz3d_typpt) qz3d_typpt->transparent = 1;
  const float colour[4] = {c.r, c.g, c.b, c.transp};
  Makebox(colour, length, width, height, x, y, z);
}

void tag_end_def_obj(ReadPass &) {
  QZ3D_Close_Definition();
  if (qz_bbox.active) print_bounding_box();
  QZbuild_image_textures(qz_lastimage, "QZ3D Warning1");
}

// ======================================================================
// Picture quads
// ======================================================================

namespace {

// One corner: an optional <slc s t/> tag with its texture point, then the
// <vrt x y z/> tag, whose values may each follow their axis name.
void read_image_corner(InputStream *stream, int corner, float st[2], float xyz[3]) {
  QZ_XML_parse(stream, QZ_tag, QZ_contents);
  TagWords slc(QZ_tag);
  if (strcmp(slc.next(QZ_SEP_C), "slc") == 0) {
    if (!scan_float(slc.next(QZ_SEP_C), &st[0])) printf("Error: Reading image slc_x '%s'\n", slc.word);
    if (!scan_float(slc.next(QZ_SEP_C), &st[1])) printf("Error: Reading image slc_y '%s'\n", slc.word);
    QZ_XML_parse(stream, QZ_tag, QZ_contents);
  }
  TagWords vrt(QZ_tag);
  if (strcmp(vrt.next(QZ_SEP_C), "vrt") != 0) {
    printf("Error: unexpected tag (%s) not 'vrt' in %d image quad.\n", vrt.line, corner + 1);
    platform_exit(1);
  }
  static const char axes[][2] = {"x", "y", "z"};
  for (int a = 0; a < 3; a++) {
    const char *word = vrt.next(QZ_SEP_C);
    if (strcmp(word, axes[a]) == 0) word = vrt.next(QZ_SEP_C);
    if (!scan_float(word, &xyz[a])) printf("Error: Reading image %s '%s'\n", axes[a], word);
  }
}

}  // namespace

// A picture that cannot be read still has its corner and closing tags read,
// and its quad is left out.
void tag_image(ReadPass &pass) {
  std::string file = QZ_beside_script(TagWords(QZ_contents).next(QZ_SEP_M), pass.stream);
  Image *image = QZimage_for_quad(file.c_str());
  float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  float xyz[4][3] = {};
  for (int k = 0; k < 4; k++) read_image_corner(pass.stream, k, st[k], xyz[k]);
  QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
  if (strncmp(QZ_tag, "/image", 6) != 0) {
    printf("Error: unexpected closing tag (%s) not '/image' in image line.\n", QZ_tag);
    platform_exit(1);
  }
  if (image) QZimage_emit_quad(image, st, xyz);
}

// ======================================================================
// One-tag primitive definitions
// ======================================================================

void tag_def_sphere(ReadPass &) {
  PrimitiveColor c;
  float radius = 1;
  int nhemi = 2, nslices = 10, nlayers = 8;
  refuse_nested("def_sphere");
  const Attr attrs[] = {{"r", &c.r},
                        {"g", &c.g},
                        {"b", &c.b},
                        {"transp", &c.transp},
                        {"radius", &radius},
                        {"nhemi", nullptr, &nhemi},
                        {"nslices", nullptr, &nslices},
                        {"nlayers", nullptr, &nlayers}};
  TagWords words(QZ_tag);
  std::string name = read_primitive_name(words, "def_sphere", QZ_SEP_H);
  read_named(words, attrs, "def_sphere", "def_sphere");
  QZ3D_Define_Sphere(name.c_str(), nhemi, radius, nslices, nlayers, c.r, c.g, c.b, c.transp);
}

void tag_def_cylinder(ReadPass &) {
  PrimitiveColor c;
  float radius = 1, height = 1;
  int nslices = 20;
  const Attr attrs[] = {{"r", &c.r},
                        {"g", &c.g},
                        {"b", &c.b},
                        {"transp", &c.transp},
                        {"radius", &radius},
                        {"height", &height},
                        {"nslices", nullptr, &nslices}};
  TagWords words(QZ_tag);
  std::string name = read_primitive_name(words, "def_cylinder", QZ_SEP_H);
  read_named(words, attrs, "def_cylinder", "def_cylinder");
  QZ3D_Define_Cylinder(name.c_str(), radius, nslices, height, c.r, c.g, c.b, c.transp);
}

void tag_def_disk(ReadPass &) {
  PrimitiveColor c;
  float radius = 1, thick = 1, ang = 360, dir = 90;
  int fill = 0, nsegs = 20, xy = 0;
  const Attr attrs[] = {
      {"r", &c.r},
      {"g", &c.g},
      {"b", &c.b},
      {"transp", &c.transp},
      {"radius", &radius},
      {"nsegs", nullptr, &nsegs},
      {.name = "fill", .i = &fill, .fill_range = true},
      {.name = "thick", .f = &thick, .what = "thickness", .prefix = true},
      {.name = "xy", .i = &xy, .prefix = true},
      {.name = "ang", .f = &ang, .what = "angle"},
      {.name = "dir", .f = &dir, .what = "direction"},
  };
  TagWords words(QZ_tag);
  std::string name = read_primitive_name(words, "def_disk", QZ_SEP_L);
  read_named(words, attrs, "def_disk", "def_disk");
  auto define = xy != 0 ? QZ3D_Define_Disk_XY : QZ3D_Define_Disk;
  define(name.c_str(), radius, nsegs, c.r, c.g, c.b, c.transp, fill, thick, ang, dir);
}

void tag_def_box(ReadPass &) {
  PrimitiveColor c;
  float length = 1, width = 1, height = 1;
  refuse_nested("def_box");
  const Attr attrs[] = {{"r", &c.r},         {"g", &c.g},       {"b", &c.b},        {"transp", &c.transp},
                        {"length", &length}, {"width", &width}, {"height", &height}};
  TagWords words(QZ_tag);
  std::string name = read_primitive_name(words, "def_box", QZ_SEP_H);
  read_named(words, attrs, "def_box", "def_box");
  QZ3D_Define_Box(name.c_str(), length, width, height, c.r, c.g, c.b, c.transp);
}
