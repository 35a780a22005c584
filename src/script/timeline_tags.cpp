// Timeline tags: place instances, move, rotate, orbit, attach, scale and
// remove them, and move or aim the camera over time.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "scene/scene.h"
#include "script/script.h"
#include "text/text.h"
#include "timeline/timeline.h"
#include "platform/platform.h"

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// strcasecmp(word, name) == 0 as the C locale, in which the viewer runs,
// compares: ASCII letters in either case; inline, and mostly decided by the
// first letter.
bool any_case(const char *word, const char *name) {
  for (; ascii_lower(*word) == ascii_lower(*name); ++word, ++name)
    if (*word == 0) return true;
  return false;
}

// Index of word in names (exact), or -1.
template <size_t N>
int exact_index(const char *word, const char *const (&names)[N]) {
  for (size_t i = 0; i < N; i++)
    if (strcmp(word, names[i]) == 0) return static_cast<int>(i);
  return -1;
}

int axis_by_first_letter(const char *word) {
  switch (word[0]) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    default: return -1;
  }
}

constexpr const char *axis_names[] = {"x", "y", "z"};

// ======================================================================
// inst_obj
// ======================================================================

struct Placement {
  std::string name, type;
  float t = 0;
  float pos[3] = {0, 0, 0};
  float ang[3] = {0, 0, 0};
  bool at = false;  // enters the scene at t
};

// The old and positional forms' values after the type: T (with the at-flag
// only), then x, y, z, xang, yang, zang, x taken with x_set.
void read_bare_placement(TagWords &words, Placement &p, const DelimiterSet &x_set) {
  static const char *const what[] = {"x", "y", "z", "x-angle", "y-angle", "z-angle"};
  if (p.at) {
    const char *w = words.next(QZ_SEP_I);
    if (!scan_float(w, &p.t)) printf("Error instantiating %s reading T='%s'.\n", p.name.c_str(), w);
  }
  for (int i = 0; i < 6; i++) {
    float *value = i < 3 ? &p.pos[i] : &p.ang[i - 3];
    if (!scan_float(words.next(i == 0 ? x_set : QZ_SEP_I), value))
      printf("Error instantiating %s reading %s.\n", p.name.c_str(), what[i]);
  }
}

// An optional "face" "camera" pair ending the bare values.
void read_bare_face(TagWords &words, const DelimiterSet &face_set) {
  if (strcmp(words.next(face_set), "face") == 0 && strcmp(words.next(QZ_SEP_F), "camera") == 0) qz3d_face = 2;
}

// <inst_obj>name type [T] x y z xang yang zang [face camera]</inst_obj>
void read_old_inst_form(ReadPass &pass, Placement &p) {
  TagWords words(QZ_contents);
  p.name = words.next(QZ_SEP_I);
  p.type = words.next(QZ_SEP_I);
  read_bare_placement(words, p, QZ_SEP_J);
  read_bare_face(words, QZ_SEP_K);
  QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
  if (strncmp(QZ_tag, "/inst_obj", 9) != 0) {
    printf("Error4: Reading line %d.  Missing/bad closing tag (%s).\n", pass.line, QZ_tag);
    platform_exit(1);
  }
}

void read_inst_field(TagWords &words, float *value, const char *field) {
  const char *w = words.next(QZ_SEP_C);
  if (!scan_float(w, value)) printf("Error: Reading inst_obj field %s '%s'\n", field, w);
}

void read_new_inst_form(Placement &p) {
  static const char *const angle_names[] = {"xang", "yang", "zang"};
  TagWords words(QZ_tag);
  words.next(QZ_SEP_C);
  for (const char *word = words.next(QZ_SEP_B); *word; word = words.next(QZ_SEP_B)) {
    int i;
    if (has_prefix(word, "name")) {
      p.name = words.next(QZ_SEP_C);
    } else if (has_prefix(word, "kind")) {
      p.type = words.next(QZ_SEP_C);
    } else if (any_case(word, "T")) {
      p.at = true;
      read_inst_field(words, &p.t, "T");
    } else if ((i = exact_index(word, axis_names)) >= 0) {
      read_inst_field(words, &p.pos[i], axis_names[i]);
    } else if ((i = exact_index(word, angle_names)) >= 0) {
      read_inst_field(words, &p.ang[i], axis_names[i]);
    } else if (strcmp(word, "face") == 0) {
      if (strcmp(words.next(QZ_SEP_C), "camera") == 0) qz3d_face = 2;
    } else {
      p.name = word;
      p.type = words.next(QZ_SEP_A);
      read_bare_placement(words, p, QZ_SEP_I);
      read_bare_face(words, QZ_SEP_I);
    }
  }
}

// A copy of another definition compiled into the open one, placed and turned.
void nest_definition(const Placement &p) {
  auto *type = static_cast<ObjectType *>(hash_access(p.type.c_str(), Types_hashtable));
  if (!type) {
    printf("Error3d: Unknown type '%s'\n", p.type.c_str());
    platform_exit(1);
  }
  if (!QZ3D_Admit_Nested(type)) return;
  QZ3D_End_Batch();
  QZglPushMatrix();
  QZglTranslatef(p.pos[0] * qz3d_mscale, p.pos[1] * qz3d_mscale, p.pos[2] * qz3d_mscale);
  if (p.ang[0] != 0) QZglRotatef(p.ang[0], 1, 0, 0);
  if (p.ang[1] != 0) QZglRotatef(p.ang[1], 0, 1, 0);
  if (p.ang[2] != 0) QZglRotatef(p.ang[2], 0, 0, 1);
  QZglCallList(type->dlist);
  require_text_list(type->dlist);
  QZglPopMatrix();
}

void place_instance(const Placement &p) {
  const char *name = p.name.c_str(), *type = p.type.c_str();
  const float *v = p.pos, *a = p.ang;
  if (p.at) {
    if (QZverbose > 10)
      printf("Inst_at: %s %s T=%g %g %g %g %g %g %g\n", name, type, p.t, v[0], v[1], v[2], a[0], a[1], a[2]);
    QZ3D_Instantiate_Object_At(name, type, p.t, v[0], v[1], v[2], a[0], a[1], a[2]);
  } else {
    if (QZverbose > 10) printf("Inst: %s %s %g %g %g %g %g %g\n", name, type, v[0], v[1], v[2], a[0], a[1], a[2]);
    QZ3D_Instantiate_Object(name, type, v[0], v[1], v[2], a[0], a[1], a[2]);
  }
}

// ======================================================================
// mo, ro and orbit: named attributes with a positional form
// ======================================================================

struct MotionForm {
  const char *what;            // "motion", "rotation" or "orbit" in the messages
  const DelimiterSet &first_name_set;  // later names are taken with set B
  bool xyz_by_first_letter;
  bool has_angle;  // orbit: ang
};

struct MotionValues {
  std::string name;
  NameKey key{};
  ObjectInstance *found = nullptr;  // the name's instance
  float t1 = 0, t2 = 0;
  float xyz[3] = {0, 0, 0};
  float ang = 0;
};

void report_motion_value(const MotionForm &form, const char *field, const char *word) {
  printf("Error: Reading %s field %s '%s'\n", form.what, field, word);
}

void read_motion_field(TagWords &words, const MotionForm &form, float *value, const char *field) {
  if (!words.next_number(QZ_SEP_C, value)) report_motion_value(form, field, words.word);
}

// name T1 T2 x y z [ang]; the relative forms read T2 and drop it.
void read_bare_motion(TagWords &words, const MotionForm &form, int relative, MotionValues &m) {
  if (!words.next_number(QZ_SEP_A, &m.t1)) printf("Error: Reading Reading %s field T1 '%s'\n", form.what, words.word);
  const char *w = words.next(QZ_SEP_A);
  if (!relative && !scan_float(w, &m.t2)) report_motion_value(form, "T2", w);
  for (int a = 0; a < 3; a++)
    if (!words.next_number(QZ_SEP_D, &m.xyz[a])) report_motion_value(form, axis_names[a], words.word);
  if (form.has_angle && !words.next_number(QZ_SEP_D, &m.ang)) report_motion_value(form, "ang", words.word);
}

enum MotionName { MOTION_X, MOTION_Y, MOTION_Z, MOTION_OBJ, MOTION_T1, MOTION_DURATION, MOTION_T2, MOTION_ANG, MOTION_NONE };

// What a name word of mo, ro or orbit stands for. No two names share a first
// letter (in any case), so the first letter says which one to compare.
MotionName motion_name(const MotionForm &form, const char *word) {
  switch (word[0]) {
    case 'o':
      return has_prefix(word, "obj") ? MOTION_OBJ : MOTION_NONE;
    case 't':
    case 'T':  // "T1" or "T2" in either case: the digits have none
      if ((word[1] == '1' || word[1] == '2') && word[2] == 0) return word[1] == '1' ? MOTION_T1 : MOTION_T2;
      return MOTION_NONE;
    case 'd':
    case 'D':
      return any_case(word, "duration") ? MOTION_DURATION : MOTION_NONE;
    case 'x':
    case 'y':
    case 'z':
      if (!form.xyz_by_first_letter && word[1] != 0) return MOTION_NONE;
      return static_cast<MotionName>(axis_by_first_letter(word));
    case 'a':
      return form.has_angle && strcmp(word, "ang") == 0 ? MOTION_ANG : MOTION_NONE;
    default:
      return MOTION_NONE;
  }
}

// A new name: its slot in the name table starts arriving now, for the lookup.
void take_motion_name(MotionValues &m, const char *name) {
  m.name = name;
  m.key = name_key(name);
  hash_prefetch(m.key, Objects_hashtable);
}

// The name's slot in the name table is fetched as soon as the name is read,
// and the name looked up once the tag is read, so that the cache miss does
// not hold up the lookup. The instance's record itself is not read here: a
// read pass enters the record in its lists later (queue.cpp).
MotionValues read_motion(const MotionForm &form, int relative) {
  MotionValues m;
  TagWords words(QZ_tag);
  words.next(QZ_SEP_A);
  for (const char *word = words.next(form.first_name_set); *word; word = words.next(QZ_SEP_B)) {
    switch (MotionName name = motion_name(form, word)) {
      case MOTION_OBJ:
        take_motion_name(m, words.next(QZ_SEP_C));
        break;
      case MOTION_T1: read_motion_field(words, form, &m.t1, "T1"); break;
      case MOTION_DURATION: read_motion_field(words, form, &m.t1, "'duration'"); break;
      case MOTION_T2: read_motion_field(words, form, &m.t2, "T2"); break;
      case MOTION_X:
      case MOTION_Y:
      case MOTION_Z: read_motion_field(words, form, &m.xyz[name], axis_names[name]); break;
      case MOTION_ANG: read_motion_field(words, form, &m.ang, "ang"); break;
      case MOTION_NONE:
        take_motion_name(m, word);
        read_bare_motion(words, form, relative, m);
        break;
    }
  }
  m.found = static_cast<ObjectInstance *>(hash_access(m.name.c_str(), m.key, Objects_hashtable));
  return m;
}

// ======================================================================
// attach_obj and the camera tags: positional only
// ======================================================================

void read_field_number(TagWords &words, const DelimiterSet &set, float *value, int field) {
  if (!words.next_number(set, value)) printf("Error: Reading motion field%d '%s'\n", field, words.word);
}

// T1 and, in the absolute form, T2. The reading clock follows the start as
// scheduled when relative, as written when absolute.
EventTimes read_tag_times(ReadPass &pass, TagWords &words, int relative) {
  float t1 = 0, t2 = 0;
  read_field_number(words, QZ_SEP_A, &t1, 1);
  if (!relative) read_field_number(words, QZ_SEP_A, &t2, 2);
  EventTimes when = event_times(relative, t1, t2);
  update_readtime(pass.stream, relative ? when.start : t1);
  return when;
}

void camera_tag(ReadPass &pass, const char *rel_word, int kind) {
  int relative = has_prefix(QZ_tag, rel_word);
  TagWords words(QZ_tag);
  words.next(QZ_SEP_A);
  EventTimes when = read_tag_times(pass, words, relative);
  float xyz[3] = {0, 0, 0};
  read_field_number(words, QZ_SEP_A, &xyz[0], 3);
  read_field_number(words, QZ_SEP_A, &xyz[1], 4);
  read_field_number(words, QZ_SEP_D, &xyz[2], 5);
  EnqueueEvent(when.start, when.end, nullptr, kind, xyz[0], xyz[1], xyz[2], 0, 0, 0);
}

// ======================================================================
// rmobj, rmdef and scaleobj: fixed word order
// ======================================================================

struct InstantTag {
  std::string name;
  float t1 = 0;
};

// tag name=<name> T1=<t1>: the first name word must be one of the allowed
// ones; the second is ignored.
InstantTag read_instant_tag(TagWords &words, const char *tag, bool kind_allowed) {
  InstantTag it;
  words.next(QZ_SEP_G);
  const char *word = words.next(QZ_SEP_H);
  if (!any_case(word, "name") && !(kind_allowed && any_case(word, "kind")))
    printf("Error: Reading %s name.  Encountered '%s', not 'name='.\n", tag, word);
  it.name = words.next(QZ_SEP_H);
  words.next(QZ_SEP_H);
  const char *w = words.next(QZ_SEP_F);
  if (!scan_float(w, &it.t1)) printf("Error: Reading %s T1 '%s'\n", tag, w);
  return it;
}

using ScaleOperation = void (*)(const char *, int, float, float);

// The axes named anywhere in the tag text: "_x" counts 1, "_y" 2, "_z" 3.
ScaleOperation scale_operation(const char *tag) {
  int s = (strstr(tag, "_x") ? 1 : 0) + 2 * (strstr(tag, "_y") ? 1 : 0) + 3 * (strstr(tag, "_z") ? 1 : 0);
  switch (s) {
    case 0: return QZ3D_Scale_Object;
    case 1: return QZ3D_Scale_Object_X;
    case 2: return QZ3D_Scale_Object_Y;
    case 3: return QZ3D_Scale_Object_Z;
    default: return nullptr;
  }
}

}  // namespace

// ======================================================================
// Handlers
// ======================================================================

void tag_inst_obj(ReadPass &pass) {
  Placement p;
  p.at = strstr(QZ_tag + 8, "_at") != nullptr;
  if (strcmp(QZ_tag, "inst_obj") == 0 || strcmp(QZ_tag, "inst_obj_at") == 0)
    read_old_inst_form(pass, p);
  else
    read_new_inst_form(p);
  if (qz_defobj_state == 1)
    nest_definition(p);
  else
    place_instance(p);
  qz3d_face = 0;
}

namespace {

using MotionOperation = void (*)(const char *name, ObjectInstance *found, int relative, float t1, float t2,
                                 float x, float y, float z);

// Moves and rotations read alike and differ only in their form, report and operation.
void schedule_motion(ReadPass &pass, const MotionForm &form, const char *relative_word, const char *report,
                     MotionOperation operation) {
  int relative = has_prefix(QZ_tag, relative_word);
  MotionValues m = read_motion(form, relative);
  const float *v = m.xyz;
  if (QZverbose > 10) printf("%s: %s  %g %g   %g %g %g\n", report, m.name.c_str(), m.t1, m.t2, v[0], v[1], v[2]);
  update_readtime(pass.stream, m.t1);
  operation(m.name.c_str(), m.found, relative, m.t1, m.t2, v[0], v[1], v[2]);
}

}  // namespace

void tag_mo(ReadPass &pass) {
  static const MotionForm form{"motion", QZ_SEP_B, false, false};
  schedule_motion(pass, form, "mo_rel", "MO", QZ3D_Move_Object);
}

void tag_ro(ReadPass &pass) {
  static const MotionForm form{"rotation", QZ_SEP_C, true, false};
  schedule_motion(pass, form, "ro_rel", "RO", QZ3D_Rotate_Object);
}

void tag_orbit(ReadPass &pass) {
  static const MotionForm form{"orbit", QZ_SEP_C, true, true};
  char axis = QZ_tag[5];
  int relative = strlen(QZ_tag) > 6 && strncmp(QZ_tag + 6, "_rel", 4) == 0;
  MotionValues m = read_motion(form, relative);
  const float *v = m.xyz;
  if (QZverbose > 10)
    printf("ORB: %s  %g %g   %g %g %g %c %g\n", m.name.c_str(), m.t1, m.t2, v[0], v[1], v[2], axis, m.ang);
  update_readtime(pass.stream, m.t1);
  QZ3D_Orbit_Object(m.name.c_str(), m.found, relative, m.t1, m.t2, v[0], v[1], v[2], axis, m.ang);
}

// Only instances already in the scene can be attached or carry.
void tag_attach_obj(ReadPass &pass) {
  int relative = has_prefix(QZ_tag, "attach_obj_rel");
  TagWords words(QZ_tag);
  words.next(QZ_SEP_A);
  // Both names are read before either is looked up, and both looked up
  // before either record is read, so that their cache misses in the name
  // table and then in the records overlap.
  std::string name = words.next(QZ_SEP_A);
  NameKey key = name_key(name.c_str());
  hash_prefetch(key, Objects_hashtable);
  const char *carrier_name = words.next(QZ_SEP_A);
  NameKey carrier_key = name_key(carrier_name);
  hash_prefetch(carrier_key, Objects_hashtable);
  void *found = hash_access_fetching(name.c_str(), key, Objects_hashtable);
  void *carrier_found = hash_access_fetching(carrier_name, carrier_key, Objects_hashtable);
  ObjectInstance *obj = scene_instance_found(found);
  if (!obj) printf("Error6: Unknown object instance name '%s'\n", name.c_str());
  ObjectInstance *carrier = scene_instance_found(carrier_found);
  if (!carrier) printf("Error7: Unknown object instance name '%s'\n", carrier_name);
  EventTimes when = read_tag_times(pass, words, relative);
  if (obj && carrier) EnqueueBeamEvent(when.start, when.end, obj, carrier, QZ_AttachEvent, 0, 0, 0, 0);
}

void tag_camera_move(ReadPass &pass) { camera_tag(pass, "camera_move_rel", QZ_CamMoveEvent); }

void tag_camera_point(ReadPass &pass) { camera_tag(pass, "camera_point_rel", QZ_CamPointEvent); }

void tag_rmobj(ReadPass &) {
  TagWords words(QZ_tag);
  InstantTag it = read_instant_tag(words, "rmobj", false);
  QZ3D_RemoveObject(has_prefix(QZ_tag, "rmobj_rel"), it.t1, it.name.c_str());
}

void tag_rmdef(ReadPass &) {
  if (QZverbose > 2000) printf(" rmdef\n");
  TagWords words(QZ_tag);
  InstantTag it = read_instant_tag(words, "rmdef", true);
  QZ3D_RemoveDefinition(has_prefix(QZ_tag, "rmdef_rel"), it.t1, it.name.c_str());
}

void tag_scaleobj(ReadPass &) {
  TagWords words(QZ_tag);
  InstantTag it = read_instant_tag(words, "scaleobj", false);
  words.next(QZ_SEP_H);
  float factor = 0;
  const char *w = words.next(QZ_SEP_F);
  if (!scan_float(w, &factor)) printf("Error: Reading scaleobj factor '%s'\n", w);
  ScaleOperation scale = scale_operation(QZ_tag);
  if (scale) scale(it.name.c_str(), has_prefix(QZ_tag, "scaleobj_rel"), it.t1, factor);
}
