// Control tags that change how instances look: an instance's own colour
// (ctl_colour, ctl_colour_off) and trails (ctl_trail, ctl_trail_off).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "scene/scene.h"
#include "script/script.h"
#include "timeline/timeline.h"

namespace {

// ======================================================================
// Attributes
// ======================================================================

// What a look tag asks for, or the line that says why it cannot be done.
struct LookRequest {
  ObjectInstance *obj = nullptr;
  const ObjectType *type = nullptr;  // kind=, for trails
  float rgba[4] = {0, 0, 0, 1};
  bool rgb_given = false;
  float length = 10;
  std::string error;
};

// A whole word that is a finite number within lo..hi.
bool read_number(const std::string &word, float lo, float hi, float *value) {
  double v = 0;
  if (!control_number(word, &v) || v < lo || v > hi) return false;
  *value = float(v);
  return true;
}

bool read_colour_part(LookRequest &r, const std::string &key, const std::string &value) {
  const char *parts = "rgba";
  const char *at = key.size() == 1 ? strchr(parts, key[0]) : nullptr;
  if (!at || !read_number(value, 0, 1, &r.rgba[at - parts])) return false;
  if (key != "a") r.rgb_given = true;
  return true;
}

bool read_target(LookRequest &r, const std::string &key, const std::string &value) {
  if (key == "obj") {
    r.obj = static_cast<ObjectInstance *>(hash_access(value.c_str(), Objects_hashtable));
    if (!r.obj) r.error = "unknown instance '" + value + "'";
  } else {
    r.type = static_cast<const ObjectType *>(hash_access(value.c_str(), Types_hashtable));
    if (!r.type) r.error = "unknown type '" + value + "'";
  }
  return true;
}

bool read_attribute(LookRequest &r, const std::string &key, const std::string &value) {
  if (key == "obj" || key == "kind") return read_target(r, key, value);
  if (key == "length") return read_number(value, 1e-6f, 1e30f, &r.length);
  if (key == "T") return true;  // the time is the generic control path's
  return read_colour_part(r, key, value);
}

// allowed: the attribute names the tag takes, space-separated (T, the
// time, goes with every one).
LookRequest read_look_tag(const char *tag, const char *allowed) {
  LookRequest r;
  for (const auto &[key, value] : ControlFields(tag).pairs) {
    std::string padded = " " + std::string(allowed) + " T ";
    if (padded.find(" " + key + " ") == std::string::npos) {
      r.error = "unexpected attribute '" + key + "'";
    } else if (!read_attribute(r, key, value)) {
      r.error = "bad value " + key + "='" + value + "'";
    }
    if (!r.error.empty()) return r;
  }
  if (!r.obj && !r.type) r.error = strstr(allowed, "kind") ? "needs obj= or kind=" : "needs obj=";
  if (r.obj && r.type) r.error = "takes obj= or kind=, not both";
  return r;
}

// ======================================================================
// Actions
// ======================================================================

// White unless a colour is given; a part not given is then 0.
TrailStyle trail_style(const LookRequest &r) {
  TrailStyle style;
  if (r.rgb_given) std::copy(r.rgba, r.rgba + 3, style.rgb);
  style.length = r.length;
  return style;
}

// The reply names what the tag acted on.
ControlResult done_on(const LookRequest &r) {
  return {true, r.obj ? std::string("obj=") + r.obj->name : std::string("kind=") + r.type->name};
}

}  // namespace

ControlResult control_colour(const char *tag) {
  LookRequest r = read_look_tag(tag, "obj r g b a");
  if (!r.error.empty()) return control_error(r.error);
  scene_set_own_colour(r.obj, r.rgba);
  return done_on(r);
}

ControlResult control_colour_off(const char *tag) {
  LookRequest r = read_look_tag(tag, "obj");
  if (!r.error.empty()) return control_error(r.error);
  scene_clear_own_colour(r.obj);
  return done_on(r);
}

ControlResult control_trail(const char *tag) {
  LookRequest r = read_look_tag(tag, "obj kind length r g b");
  if (!r.error.empty()) return control_error(r.error);
  if (r.obj)
    trail_on(r.obj, trail_style(r));
  else
    kind_trail_on(r.type, trail_style(r));
  return done_on(r);
}

ControlResult control_trail_off(const char *tag) {
  LookRequest r = read_look_tag(tag, "obj kind");
  if (!r.error.empty()) return control_error(r.error);
  if (r.obj)
    trail_off(r.obj);
  else
    kind_trail_off(r.type);
  return done_on(r);
}
