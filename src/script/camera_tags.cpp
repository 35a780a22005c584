// The camera's control tags: following an instance, fitting the view and the
// grid. Bad input gets an error result (one console line, and a reply to a
// client) and changes nothing.
#include <string>
#include <vector>

#include "core/settings.h"
#include "scene/scene.h"
#include "script/script.h"
#include "view/view.h"

namespace {

// Fields other than these (and T, the generic timing) are refused.
ControlResult unknown_field(const ControlFields &f, std::initializer_list<const char *> known) {
  for (const auto &[name, value] : f.pairs) {
    if (name == "T") continue;
    bool ok = false;
    for (const char *k : known) ok = ok || name == k;
    if (!ok) return control_error("unknown field '" + name + "'");
  }
  return {};
}

// The reply of a camera get.
ControlResult camera_now() { return control_camera("ctl_camera"); }

}  // namespace

// <ctl_follow obj=NAME mode=lookat|chase|orbit />: the instance may still be
// waiting to enter the scene.
ControlResult control_follow(const char *tag) {
  ControlFields f(tag);
  if (ControlResult r = unknown_field(f, {"obj", "mode"}); !r.ok) return r;
  FollowMode mode = FollowMode::lookat;
  const std::string *word = f.find("mode");
  if (word && !follow_mode_named(word->c_str(), &mode))
    return control_error("bad mode '" + *word + "' (lookat, chase or orbit)");
  const std::string *name = f.find("obj");
  if (!name || name->empty()) return control_error("missing obj=NAME");
  if (!hash_access(name->c_str(), Objects_hashtable)) return control_error("no instance " + *name);
  QZ_follow_start(name->c_str(), mode);
  return {true, "obj=" + *name + " mode=" + follow_mode_name(mode)};
}

ControlResult control_unfollow(const char *tag) {
  ControlFields f(tag);
  if (ControlResult r = unknown_field(f, {}); !r.ok) return r;
  QZ_follow_stop();
  return {};
}

// <ctl_fit /> or <ctl_fit obj=A obj=B ... />: each named instance must be in the scene.
ControlResult control_fit(const char *tag) {
  ControlFields f(tag);
  if (ControlResult r = unknown_field(f, {"obj"}); !r.ok) return r;
  std::vector<const ObjectInstance *> named;
  for (const auto &[key, value] : f.pairs) {
    if (key != "obj") continue;
    const ObjectInstance *o = scene_instance_named(value.c_str());
    if (!o) return control_error("no instance " + value + " in the scene");
    named.push_back(o);
  }
  if (!QZ_fit_view(named)) return control_error("no instances to fit the view to");
  return camera_now();
}

// <ctl_grid on=1 /> or on=0.
ControlResult control_grid(const char *tag) {
  ControlFields f(tag);
  if (ControlResult r = unknown_field(f, {"on"}); !r.ok) return r;
  const std::string *on = f.find("on");
  if (!on) return control_error("missing on=1 or on=0");
  if (*on != "1" && *on != "0") return control_error("bad value on='" + *on + "': 1 or 0");
  QZ_set_grid(*on == "1");
  return {true, "on=" + *on};
}
