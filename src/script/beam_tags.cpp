// Beam and line tags: beams between points (beamxyz) and between instances
// (beam, conebeam), and timed lines (drawline). Each takes named attributes
// with a positional form; a value the tag leaves out is 0, fresh for each tag,
// except a line's width, which is 1 (OpenGL rejects a width of 0).
#include <cctype>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "scene/scene.h"
#include "script/script.h"
#include "timeline/timeline.h"

namespace {

// Index of the colour a name word gives by its first letter, counted from r.
int colour_index(const char *word) {
  switch (word[0]) {
    case 'r': return 0;
    case 'g': return 1;
    case 'b': return 2;
    default: return -1;
  }
}

// ======================================================================
// beamxyz and drawline: two fixed points
// ======================================================================

// The values in their positional order.
enum PointField { X1, Y1, Z1, X2, Y2, Z2, T1, T2, R, G, B, WIDTH, POINT_FIELDS };
constexpr const char *point_names[] = {"x1", "y1", "z1", "x2", "y2", "z2", "t1", "t2"};
constexpr const char *point_labels[] = {"x1", "y1", "z1", "x2", "y2", "z2", "T1", "T2", "r", "g", "b", "thickness"};

struct PointTag {
  const char *what;  // "beam field" or "drawline" in the messages
  bool has_width;
  int relative;  // the relative form has no word for T2
};

struct PointValues {
  float v[POINT_FIELDS] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
};

void report_point(const PointTag &tag, int field, const char *word) {
  printf("Error: Reading %s %s '%s'\n", tag.what, point_labels[field], word);
}

void read_point_value(TagWords &words, const PointTag &tag, const DelimiterSet &set, PointValues &p, int field) {
  if (!words.next_number(set, &p.v[field])) report_point(tag, field, words.word);
}

// The field a name word stands for, or -1. The word's first letter counts in
// lower case.
int point_field(const PointTag &tag, char *word) {
  word[0] = static_cast<char>(tolower(static_cast<unsigned char>(word[0])));
  for (int i = X1; i <= T2; i++)
    if (has_prefix(word, point_names[i])) return i;
  if (tag.has_width && has_prefix(word, "thick")) return WIDTH;
  int c = colour_index(word);
  return c < 0 ? -1 : R + c;
}

// x1 is the unmatched word itself; from b on the values end at a "/".
void read_bare_points(TagWords &words, const PointTag &tag, PointValues &p) {
  if (!scan_float(words.word, &p.v[X1])) report_point(tag, X1, words.word);
  int last = tag.has_width ? WIDTH : B;
  for (int i = Y1; i <= last; i++) {
    if (i == T2 && tag.relative) continue;
    read_point_value(words, tag, i >= B ? QZ_SEP_D : QZ_SEP_A, p, i);
  }
}

PointValues read_points(const PointTag &tag) {
  PointValues p;
  TagWords words(QZ_tag);
  words.next(QZ_SEP_A);
  for (words.next(QZ_SEP_C); words.word[0]; words.next(QZ_SEP_B)) {
    int field = point_field(tag, words.word);
    if (field >= 0)
      read_point_value(words, tag, QZ_SEP_C, p, field);
    else
      read_bare_points(words, tag, p);
  }
  return p;
}

// ======================================================================
// beam and conebeam: two instances
// ======================================================================

enum InstanceField { BT1, BT2, BR, BG, BB, BW, INSTANCE_FIELDS };
constexpr const char *instance_labels[] = {"T1", "T2", "r", "g", "b", "bw"};

struct InstanceTag {
  bool cone;
  const char *bare_first_code;  // "10a" for beam, "10" for conebeam
};

// An instance name is looked up once the words after it are read, its slot
// in the name table fetched meanwhile: looked up at once, each beam waited on
// memory twice. A lookup still comes before any message about a later word,
// so the messages keep the order of the words.
struct PendingLookup {
  std::string name;
  NameKey key;
  const char *code;
  ObjectInstance **found;
};

struct InstanceValues {
  ObjectInstance *from = nullptr, *to = nullptr;
  float v[INSTANCE_FIELDS] = {};
  PendingLookup pending[2];
  int pending_count = 0;
};

// Only an instance already in the scene counts: one placed for a later time
// is not found yet.
ObjectInstance *scene_instance(const PendingLookup &l, void *found) {
  if (ObjectInstance *obj = scene_instance_found(found)) return obj;
  printf("Error%s: Unknown object instance name '%s'\n", l.code, l.name.c_str());
  return nullptr;
}

// Both names are looked up before either record is read, so that the two
// records' cache misses overlap.
void look_up_pending(InstanceValues &b) {
  void *found[2];
  for (int k = 0; k < b.pending_count; k++)
    found[k] = hash_access_fetching(b.pending[k].name.c_str(), b.pending[k].key, Objects_hashtable);
  for (int k = 0; k < b.pending_count; k++) *b.pending[k].found = scene_instance(b.pending[k], found[k]);
  b.pending_count = 0;
}

void look_up_later(InstanceValues &b, const char *name, const char *code, ObjectInstance **found) {
  if (b.pending_count == 2) look_up_pending(b);
  NameKey key = name_key(name);
  hash_prefetch(key, Objects_hashtable);
  b.pending[b.pending_count++] = {name, key, code, found};
}

void read_instance_value(TagWords &words, const DelimiterSet &set, InstanceValues &b, int field,
                         const char *format = nullptr) {
  if (words.next_number(set, &b.v[field])) return;
  look_up_pending(b);
  if (format)
    printf(format, words.word);
  else
    printf("Error: Reading beam field %s '%s'\n", instance_labels[field], words.word);
}

int instance_field(const InstanceTag &tag, const char *word) {
  if (has_prefix(word, "t1")) return BT1;
  if (has_prefix(word, "t2")) return BT2;
  if (tag.cone && has_prefix(word, "bw")) return BW;
  int c = colour_index(word);
  return c < 0 ? -1 : BR + c;
}

// name1 name2 T1 T2 r g b [bw]: the first name is the unmatched word itself.
void read_bare_instances(TagWords &words, const InstanceTag &tag, InstanceValues &b) {
  look_up_later(b, words.word, tag.bare_first_code, &b.from);
  look_up_later(b, words.next(QZ_SEP_A), "11", &b.to);
  read_instance_value(words, QZ_SEP_A, b, BT1);
  read_instance_value(words, QZ_SEP_A, b, BT2, "Error: Reading beam  field T2 '%s'\n");
  read_instance_value(words, QZ_SEP_A, b, BR);
  read_instance_value(words, QZ_SEP_A, b, BG);
  read_instance_value(words, QZ_SEP_D, b, BB);
  if (tag.cone) read_instance_value(words, QZ_SEP_D, b, BW, "Error: Reading beam width '%s'\n");
}

// 1 or 2 for the words "obj1" and "obj2", else 0: asked of every attribute
// word, it compares in line, stopping at the first byte that differs.
int obj_word(const char *word) {
  if (word[0] != 'o' || word[1] != 'b' || word[2] != 'j' || (word[3] != '1' && word[3] != '2') || word[4] != 0)
    return 0;
  return word[3] - '0';
}

InstanceValues read_instances(const InstanceTag &tag) {
  InstanceValues b;
  TagWords words(QZ_tag);
  words.next(QZ_SEP_A);
  for (const char *word = words.next(QZ_SEP_C); *word; word = words.next(QZ_SEP_B)) {
    int field, obj = obj_word(word);
    if (obj == 1)
      look_up_later(b, words.next(QZ_SEP_C), "10", &b.from);
    else if (obj == 2)
      look_up_later(b, words.next(QZ_SEP_C), "11", &b.to);
    else if ((field = instance_field(tag, word)) >= 0)
      read_instance_value(words, QZ_SEP_C, b, field);
    else
      read_bare_instances(words, tag, b);
  }
  look_up_pending(b);
  return b;
}

void instance_beam_tag(ReadPass &pass, const InstanceTag &tag, int kind) {
  InstanceValues b = read_instances(tag);
  const float *v = b.v;
  update_readtime(pass.stream, v[BT1]);
  float start = v[BT1] * action_speed, end = v[BT2] * action_speed;
  if (b.from && b.to) EnqueueBeamEvent(start, end, b.from, b.to, kind, v[BR], v[BG], v[BB], tag.cone ? v[BW] : 0);
}

}  // namespace

// ======================================================================
// Handlers
// ======================================================================

void tag_beamxyz(ReadPass &pass) {
  static const PointTag tag{"beam field", false, 0};
  PointValues p = read_points(tag);
  const float *v = p.v;
  update_readtime(pass.stream, v[T1]);
  float start = v[T1] * action_speed, end = v[T2] * action_speed;
  EnqueueBeamXyzEvent(start, end, v[X1], v[Y1], v[Z1], v[X2], v[Y2], v[Z2], QZ_BeamXyzEvent, v[R], v[G], v[B], 3.0f);
}

void tag_beam(ReadPass &pass) { instance_beam_tag(pass, {false, "10a"}, QZ_BeamEvent); }

void tag_conebeam(ReadPass &pass) { instance_beam_tag(pass, {true, "10"}, QZ_ConeBeamEvent); }

// The relative form starts a quarter second from now; the reading clock
// follows that start.
void tag_drawline(ReadPass &pass) {
  const PointTag tag{"drawline", true, has_prefix(QZ_tag, "drawline_rel")};
  PointValues p = read_points(tag);
  const float *v = p.v;
  QZ3D_DrawLine(tag.relative, v[T1], v[T2], v[R], v[G], v[B], v[X1], v[Y1], v[Z1], v[X2], v[Y2], v[Z2], v[WIDTH]);
  float t1 = tag.relative ? static_cast<float>(Tnow + 0.25) : v[T1];
  update_readtime(pass.stream, t1);
}
