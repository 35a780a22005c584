// Scene-setting tags: camera and lens, background colour, drawing pass of new
// instances, defined origin, definition scale and offset, bounding-box report,
// beam height and automatic pan. Each takes effect as it is read.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/settings.h"
#include "render/render.h"
#include "scene/scene.h"
#include "script/script.h"
#include "view/view.h"
#include "platform/platform.h"

namespace {

// ======================================================================
// set_camera sub-tags
// ======================================================================

// One sub-tag: three named values, or the same three as bare words.
struct CameraSubTag {
  const char *word;
  const char *names[3];
  bool prefix[3];       // name matched by prefix, else exactly
  const char *bad[3];   // "Error: Bad <bad> value in set_camera '%s'\n"
  const char *bare[3];  // "Error: Reading camera <bare> '%s'\n"
};

constexpr CameraSubTag camera_subtags[] = {
    {"frustum",
     {"fov", "near", "far"},
     {false, true, true},
     {"FOV", "near_field", "far_field"},
     {"field of view", "field of view", "field of view"}},
    {"position", {"x", "y", "z"}, {false, false, false}, {"x", "y", "z"}, {"x", "y", "z"}},
    {"pointat",
     {"x", "y", "z"},
     {false, false, false},
     {"point-x", "point-y", "point-z"},
     {"point-x", "point-y", "point-z"}},
};

int camera_value_index(const CameraSubTag &sub, const char *word) {
  for (int i = 0; i < 3; i++) {
    const char *name = sub.names[i];
    if (sub.prefix[i] ? has_prefix(word, name) : strcmp(word, name) == 0) return i;
  }
  return -1;
}

// The unknown word itself is the first bare value; the second follows with
// set A, the last with set D.
void read_bare_camera_values(TagWords &words, const CameraSubTag &sub, const char *first, float *values[3]) {
  const char *w = first;
  for (int i = 0; i < 3; i++) {
    if (i > 0) w = words.next(i == 2 ? QZ_SEP_D : QZ_SEP_A);
    if (!scan_float(w, values[i])) printf("Error: Reading camera %s '%s'\n", sub.bare[i], w);
  }
}

void read_camera_subtag(TagWords &words, const CameraSubTag &sub, float *values[3]) {
  for (const char *word = words.next(QZ_SEP_B); *word; word = words.next(QZ_SEP_B)) {
    int i = camera_value_index(sub, word);
    if (i < 0) {
      read_bare_camera_values(words, sub, word, values);
      continue;
    }
    const char *w = words.next(QZ_SEP_C);
    if (!scan_float(w, values[i])) printf("Error: Bad %s value in set_camera '%s'\n", sub.bad[i], w);
  }
}

// Sub-tags with any other word are skipped.
void handle_camera_subtag(CameraRecord &cam) {
  TagWords words(QZ_tag);
  const char *word = words.next(QZ_SEP_A);
  float *lens[3] = {&cam.fov, &cam.minZ, &cam.maxZ};
  float *eye[3] = {&cam.cx, &cam.cy, &cam.cz};
  float *aim[3] = {&cam.px, &cam.py, &cam.pz};
  float **targets[] = {lens, eye, aim};
  for (size_t k = 0; k < std::size(camera_subtags); k++) {
    if (strcmp(word, camera_subtags[k].word) == 0) {
      read_camera_subtag(words, camera_subtags[k], targets[k]);
      return;
    }
  }
}

// The first word of the current tag, taken with set A.
bool is_camera_block_end() {
  TagWords words(QZ_tag);
  return strcmp(words.next(QZ_SEP_A), "/set_camera") == 0;
}

// ======================================================================
// Name-value settings selected by a first letter
// ======================================================================

// Index of the name's first letter (upper-cased) in letters, or -1.
int letter_index(const char *name, const char *letters) {
  char c = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
  const char *hit = c ? strchr(letters, c) : nullptr;
  return hit ? static_cast<int>(hit - letters) : -1;
}

// Alternating name and value words after the tag word. A name whose first
// letter is not one of letters ends the program ("Error: Missing <missing>");
// a value that does not convert is reported ("Error22: Reading <what>") with
// its index. store() receives the index and the value.
template <typename Store>
void read_lettered_values(const DelimiterSet &tag_set, const DelimiterSet &value_set, const char *letters, const char *missing,
                          const char *what, Store store) {
  TagWords words(QZ_tag);
  words.next(tag_set);
  for (const char *name = words.next(QZ_SEP_F); *name; name = words.next(QZ_SEP_F)) {
    int i = letter_index(name, letters);
    if (i < 0) {
      printf("Error: Missing %s '%s'.\n", missing, name);
      platform_exit(1);
    }
    const char *w = words.next(value_set);
    float v;
    if (scan_float(w, &v))
      store(i, v);
    else
      printf("Error22: Reading %s %d '%s'\n", what, i, w);
  }
}

// The third word of the tag (the second, a name, is ignored).
const char *third_word(TagWords &words, const DelimiterSet &set) {
  words.next(set);
  words.next(set);
  return words.next(set);
}

}  // namespace

// ======================================================================
// Handlers
// ======================================================================

void tag_set_camera(ReadPass &pass) {
  if (QZverbose > 2000) printf(" set_cammera\n");
  CameraRecord cam = CameraPosition;
  QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
  while (pass.stream->active == 1 && !is_camera_block_end()) {
    handle_camera_subtag(cam);
    QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
  }
  if (QZverbose > 0)
    printf("Set camera fov=%g, minZ=%g, maxZ=%g cx=%g, cy=%g cz=%g px=%g py=%g pz=%g\n", cam.fov, cam.minZ, cam.maxZ,
           cam.cx, cam.cy, cam.cz, cam.px, cam.py, cam.pz);
  QZ3D_Set_Camera(cam.fov, cam.minZ, cam.maxZ, cam.cx, cam.cy, cam.cz, cam.px, cam.py, cam.pz);
}

void tag_bgcolor(ReadPass &) {
  read_lettered_values(QZ_SEP_F, QZ_SEP_F, "RGB", "bgcolor tag", "bgcolor", [](int i, float v) { clrcolor[i] = v; });
}

void tag_set_origin(ReadPass &) {
  if (QZverbose > 2000) printf(" set_origin");
  read_lettered_values(QZ_SEP_F, QZ_SEP_F, "XYZ", "set_origin axis", "Origin Setting",
                       [](int i, float v) { QZ_Origin[i] = v; });
}

// Inside a definition offsets accumulate; outside they set the offset every
// later definition starts from.
void tag_offset(ReadPass &) {
  read_lettered_values(QZ_SEP_A, QZ_SEP_C, "XYZ", "axis in offset tag", "offset", [](int i, float v) {
    if (qz_defobj_state == 1)
      qz3d_offset[i] += v;
    else
      qz3d_moffset[i] = v;
  });
}

void tag_bgfgstate(ReadPass &) {
  if (QZverbose > 2000) printf(" bgfgstate\n");
  TagWords words(QZ_tag);
  const char *value = third_word(words, QZ_SEP_F);
  switch (toupper(static_cast<unsigned char>(value[0]))) {
    case 'B': bgnfg_state = 1; break;
    case 'F': bgnfg_state = 0; break;
    default: printf("Error: Missing bgfgstate value '%s'.\n", value); platform_exit(1);
  }
}

// Inside a definition the factor multiplies its scale; outside it becomes the
// master scale for later definitions and instance positions.
void tag_scale(ReadPass &pass) {
  float s;
  if (!scan_float(QZ_contents, &s))
    printf("Error11: Reading scale  '%s'\n", QZ_contents);
  else if (qz_defobj_state == 1)
    QZ3D_Change_Object_Scale(s);
  else
    QZ3D_Set_Scale(s);
  QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
  if (strncmp(QZ_tag, "/scale", 6) != 0) {
    printf("Error: unexpected closing tag (%s) not '/scale'.\n", QZ_tag);
    platform_exit(1);
  }
}

void tag_autocenter(ReadPass &) { start_bounding_box(); }

void tag_beam_offset(ReadPass &) {
  TagWords words(QZ_tag);
  const char *value = third_word(words, QZ_SEP_F);
  if (!scan_float(value, &beamoffset)) printf("Error: Reading beam_y_offset '%s'\n", value);
}

// The times are read and checked but have no effect: the pan changes at once.
void tag_autopan(ReadPass &) {
  int relative = strncmp(QZ_tag, "autopan_rel", 11) == 0;
  TagWords words(QZ_tag);
  const char *state = third_word(words, QZ_SEP_H);
  int on = autopan;
  if (strcasecmp(state, "on") == 0)
    on = 1;
  else if (strcasecmp(state, "off") == 0)
    on = 0;
  else
    printf("Error: Reading autopan state '%s'\n", state);
  float t1 = 0, t2 = 0;
  words.next(QZ_SEP_H);
  const char *w = words.next(QZ_SEP_F);
  if (!scan_float(w, &t1)) printf("Error: Reading autopan T1 '%s'\n", w);
  if (!relative) {
    words.next(QZ_SEP_H);
    w = words.next(QZ_SEP_F);
    if (!scan_float(w, &t2)) printf("Error: Reading autopan T2 '%s'\n", w);
  }
  autopan = on;
  autozoom = 0;
  autotour = 0;
  CameraPosition.moved = 0;
  CloseUpMode(0);
}
