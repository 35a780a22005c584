// The camera's control tags: following an instance, fitting the view and the
// grid. Each takes effect as it is read; bad input gets one line and changes
// nothing. Each command parses the tag and acts, and says what a reply would
// carry in fields.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "scene/scene.h"
#include "script/script.h"
#include "view/view.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The tag's name=value pairs after its word, in order.
Fields tag_fields(const char *tag) {
  TagWords words(tag);
  words.next(QZ_SEP_D);  // the tag word
  Fields fields;
  for (const char *name = words.next(QZ_SEP_B); *name; name = words.next(QZ_SEP_B)) {
    std::string key = name;
    fields.emplace_back(key, words.next(QZ_SEP_C));
  }
  return fields;
}

bool report_unknown_field(const char *word, const std::string &name) {
  printf("Error: %s: unknown field '%s'.\n", word, name.c_str());
  return false;
}

std::string camera_fields() {
  const CameraRecord &c = CameraPosition;
  char text[256];
  snprintf(text, sizeof text, "x=%g y=%g z=%g ax=%g ay=%g az=%g fov=%g", c.cx, c.cy, c.cz, c.px, c.py, c.pz,
           c.fov);
  return text;
}

// <ctl_follow obj=NAME mode=lookat|chase|orbit />: the instance may still be
// waiting to enter the scene.
bool follow_command(const char *tag, std::string &reply) {
  std::string name;
  FollowMode mode = FollowMode::lookat;
  for (const auto &[key, value] : tag_fields(tag)) {
    if (key == "obj") {
      name = value;
    } else if (key == "mode") {
      if (!follow_mode_named(value.c_str(), &mode)) {
        printf("Error: ctl_follow: bad mode '%s' (lookat, chase or orbit).\n", value.c_str());
        return false;
      }
    } else {
      return report_unknown_field("ctl_follow", key);
    }
  }
  if (name.empty()) {
    puts("Error: ctl_follow needs obj=NAME.");
    return false;
  }
  if (!hash_access(name.c_str(), Objects_hashtable)) {
    printf("Error: ctl_follow: no instance %s.\n", name.c_str());
    return false;
  }
  QZ_follow_start(name.c_str(), mode);
  reply = "obj=" + name + " mode=" + follow_mode_name(mode);
  return true;
}

bool unfollow_command(const char *tag, std::string &) {
  Fields fields = tag_fields(tag);
  if (!fields.empty()) return report_unknown_field("ctl_unfollow", fields[0].first);
  QZ_follow_stop();
  return true;
}

// <ctl_fit /> or <ctl_fit obj=A obj=B ... />: each named instance must be in the scene.
bool fit_command(const char *tag, std::string &reply) {
  std::vector<const ObjectInstance *> named;
  for (const auto &[key, value] : tag_fields(tag)) {
    if (key != "obj") return report_unknown_field("ctl_fit", key);
    const ObjectInstance *o = scene_instance_named(value.c_str());
    if (!o) {
      printf("Error: ctl_fit: no instance %s in the scene.\n", value.c_str());
      return false;
    }
    named.push_back(o);
  }
  if (!QZ_fit_view(named)) {
    puts("Error: ctl_fit: no instances to fit the view to.");
    return false;
  }
  reply = camera_fields();
  return true;
}

// <ctl_grid on=1 /> or on=0.
bool grid_command(const char *tag, std::string &reply) {
  std::string on;
  for (const auto &[key, value] : tag_fields(tag)) {
    if (key != "on") return report_unknown_field("ctl_grid", key);
    on = value;
  }
  if (on != "1" && on != "0") {
    printf("Error: ctl_grid needs on=1 or on=0, not '%s'.\n", on.c_str());
    return false;
  }
  QZ_set_grid(on == "1");
  reply = "on=" + on;
  return true;
}

template <bool (*Command)(const char *tag, std::string &reply)>
void run_command(ReadPass &) {
  std::string reply;
  Command(QZ_tag, reply);
}

}  // namespace

void control_follow(ReadPass &pass) { run_command<follow_command>(pass); }
void control_unfollow(ReadPass &pass) { run_command<unfollow_command>(pass); }
void control_fit(ReadPass &pass) { run_command<fit_command>(pass); }
void control_grid(ReadPass &pass) { run_command<grid_command>(pass); }
