// Text tags: text shapes, placed captions and running time displays.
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

// Everything a text or time-display tag can give, at its defaults.
struct TextValues {
  std::string name;
  float r = 0.5f, g = 0.8f, b = 0.5f, scale = 1.0f, thickness = 1.0f;
  float x = 0, y = 0, z = 0, xang = 0, yang = 0, zang = 0;
  float dt = 1.0f, tscale = 1.0f;
  int kind = 0;
  int face = 0;
};

struct FloatName {
  const char *name;
  float TextValues::*value;
};
// Each tag takes a leading part of this table: def_text the colour, size and
// width; text and put_text the placement too; time_display all of it.
constexpr FloatName float_names[] = {
    {"r", &TextValues::r},       {"g", &TextValues::g},       {"b", &TextValues::b},
    {"scale", &TextValues::scale}, {"thickness", &TextValues::thickness},
    {"x", &TextValues::x},       {"y", &TextValues::y},       {"z", &TextValues::z},
    {"xang", &TextValues::xang}, {"yang", &TextValues::yang}, {"zang", &TextValues::zang},
    {"dt", &TextValues::dt},     {"tscale", &TextValues::tscale},
};
constexpr size_t QZ_SHAPE_FLOATS = 5, QZ_PLACED_FLOATS = 11, QZ_TDISP_FLOATS = 13;

struct TextTag;
// A tag's own names; returns false for a name it does not know.
using SpecialNames = bool (*)(const char *name, TagWords &words, TextValues &v, const TextTag &tag);

struct TextTag {
  const char *word;         // in the messages
  size_t floats;            // leading entries of float_names it takes
  const DelimiterSet &first_names;  // set for the first name
  const DelimiterSet &names;        // set for the later names
  const DelimiterSet &values;       // set for every value
  SpecialNames special;
};

void bad_value(const TextTag &tag, const char *what, const char *value) {
  printf("Error: Bad %s value in %s '%s'\n", what, tag.word, value);
}

bool read_float_name(const char *name, TagWords &words, TextValues &v, const TextTag &tag) {
  for (size_t k = 0; k < tag.floats; k++) {
    if (strcmp(name, float_names[k].name) != 0) continue;
    // The next word overwrites name, so the message takes the table's word.
    const char *value = words.next(tag.values);
    if (!scan_float(value, &(v.*float_names[k].value))) bad_value(tag, float_names[k].name, value);
    return true;
  }
  return false;
}

// Takes the tag word, then alternating names and values, off QZ_tag.
void read_text_tag(const TextTag &tag, TextValues &v) {
  TagWords words(QZ_tag);
  words.next(QZ_SEP_A);
  for (const char *name = words.next(tag.first_names); *name; name = words.next(tag.names)) {
    if (!read_float_name(name, words, v, tag) && !tag.special(name, words, v, tag))
      printf("Unexpected value in '%s' tag, '%s'\n", tag.word, name);
  }
}

void read_closing_tag(ReadPass &pass, const char *closing) {
  QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
  if (!has_prefix(QZ_tag, closing)) {
    printf("Error: unexpected closing tag (%s) not '%s'.\n", QZ_tag, closing);
    platform_exit(1);
  }
}

// ======================================================================
// Tag-specific names
// ======================================================================

constexpr size_t QZ_TEXT_NAME_MAX = 399;  // characters of a def_text name

void read_offset(TagWords &words, float *offset, const char *what, const TextTag &tag) {
  const char *value = words.next(tag.values);
  if (!scan_float(value, offset)) bad_value(tag, what, value);
}

bool def_text_names(const char *name, TagWords &words, TextValues &v, const TextTag &tag) {
  if (strcmp(name, "name") == 0 || strcmp(name, "kind") == 0) {
    v.name = words.next(tag.values);
    if (v.name.size() > QZ_TEXT_NAME_MAX) {
      printf("Warning: def_text name longer than %zu characters; the rest is dropped.\n", QZ_TEXT_NAME_MAX);
      v.name.resize(QZ_TEXT_NAME_MAX);
    }
  } else if (strcmp(name, "xoffset") == 0) {
    read_offset(words, &QZ_Xoffset, "Xoffset", tag);
  } else if (strcmp(name, "yoffset") == 0) {
    read_offset(words, &QZ_Yoffset, "Yoffset", tag);
  } else {
    return false;
  }
  return true;
}

bool read_face(const char *name, TagWords &words, TextValues &v, const TextTag &tag) {
  if (strcmp(name, "face") != 0) return false;
  if (strcmp(words.next(tag.values), "camera") == 0) v.face = 2;
  return true;
}

bool text_names(const char *name, TagWords &words, TextValues &v, const TextTag &tag) {
  if (!has_prefix(name, "name")) return read_face(name, words, v, tag);
  v.name = words.next(tag.values);
  return true;
}

bool time_display_names(const char *name, TagWords &words, TextValues &v, const TextTag &tag) {
  if (has_prefix(name, "name")) {
    v.name = words.next(tag.values);
  } else if (strcmp(name, "kind") == 0) {
    const char *value = words.next(tag.values);
    if (!scan_int(value, &v.kind)) bad_value(tag, "kind", value);
  } else if (strcmp(name, "face") == 0) {
    words.next(tag.values);  // read, and without effect on a time display
  } else {
    return false;
  }
  return true;
}

const TextTag def_text_tag = {"def_text", QZ_SHAPE_FLOATS, QZ_SEP_F, QZ_SEP_F, QZ_SEP_F, def_text_names};
const TextTag text_tag = {"text", QZ_PLACED_FLOATS, QZ_SEP_C, QZ_SEP_C, QZ_SEP_C, text_names};
const TextTag put_text_tag = {"put_text", QZ_PLACED_FLOATS, QZ_SEP_F, QZ_SEP_F, QZ_SEP_F, read_face};
const TextTag time_display_tag = {"time_display", QZ_TDISP_FLOATS, QZ_SEP_C, QZ_SEP_B, QZ_SEP_B,
                                  time_display_names};

// A name the tag leaves out is the one the new shape is given.
std::string generated_or(const std::string &name, const char *pattern) {
  if (!name.empty()) return name;
  char generated[32];
  snprintf(generated, sizeof generated, pattern, text_id);
  return generated;
}

// put_text has no name, and text may leave it out.
void place_caption(ReadPass &pass, const TextTag &tag) {
  TextValues v;
  read_text_tag(tag, v);
  ObjectInstance *i = QZ3D_Put_Text(generated_or(v.name, "permtext%d").c_str(), v.r, v.g, v.b, v.scale,
                                    v.thickness, v.x, v.y, v.z, v.xang, v.yang, v.zang, QZ_contents);
  i->face = v.face;
  char closing[16];
  snprintf(closing, sizeof closing, "/%s", tag.word);
  read_closing_tag(pass, closing);
}

}  // namespace

// ======================================================================
// Handlers
// ======================================================================

void tag_def_text(ReadPass &pass) {
  TextValues v;
  read_text_tag(def_text_tag, v);
  if (v.name.empty()) v.name = "text";
  QZ3D_Def_Text(v.name.c_str(), v.r, v.g, v.b, v.scale, v.thickness, QZ_contents);
  QZ_Xoffset = QZ_Yoffset = 0;
  read_closing_tag(pass, "/def_text");
}

void tag_text(ReadPass &pass) { place_caption(pass, text_tag); }

void tag_put_text(ReadPass &pass) { place_caption(pass, put_text_tag); }

void tag_time_display(ReadPass &) {
  TextValues v;
  read_text_tag(time_display_tag, v);
  QZ3D_Display_Time(generated_or(v.name, "TimeDisplay%d").c_str(), v.r, v.g, v.b, v.scale, v.thickness, v.x, v.y,
                    v.z, v.xang, v.yang, v.zang, v.dt, v.tscale, v.kind);
}
