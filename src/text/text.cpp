// Text objects: defined text shapes, placed captions and running time
// displays, each an ObjectType whose display list holds stroke-font lines.
#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/settings.h"
#include "scene/scene.h"
#include "text/text.h"
#include "platform/platform.h"

int text_id = 0;

namespace {

struct TextStyle {
  float r, g, b;
  float size;   // letter size
  float width;  // line width in pixels
};

// A placed caption whose display list is not compiled yet. Compiling a list
// costs this driver about twenty times what drawing the same strokes once
// does, so a caption is drawn directly in the first frame that shows it and
// gets its list only when a later frame needs it again.
struct WaitingCaption {
  std::string text;
  TextStyle style;
  bool due = false;  // on lists_due
};
std::unordered_map<int, WaitingCaption> waiting_captions;  // by display list
std::vector<int> lists_due;  // to compile before the next frame draws

}  // namespace

void text_reset() {
  text_id = 0;
  // Emptied down to their start state, tables and all.
  std::unordered_map<int, WaitingCaption>().swap(waiting_captions);
  std::vector<int>().swap(lists_due);
}

// ======================================================================
// Compiling a text
// ======================================================================

namespace {

// The lines of text in the style's colour, lit or not: emission carries the
// colour, and a refreshed time display sets it as diffuse too.
void compile_text(const char *text, const TextStyle &s, bool diffuse_too) {
  const float colour[4] = {s.r, s.g, s.b, 1.0f};
  if (diffuse_too) QZglMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
  QZglMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, colour);
  QZglLineWidth(s.width);
  QZglBegin(GL_LINES);
  draw_vector_text(text, s.size);
  QZglEnd();
  QZglMaterialfv(GL_FRONT, GL_EMISSION, black);
}

// The next generated name of the form pattern ("permtext%d" ...).
std::string generated_name(const char *pattern) {
  char name[32];
  snprintf(name, sizeof name, pattern, text_id++);
  return name;
}

// An instance of type placed now, as the instantiation tag would place it,
// but never turned toward the camera.
ObjectInstance *place_text(const char *instance, const ObjectType *type, float x, float y, float z, float xang,
                           float yang, float zang) {
  ObjectInstance *i = add_object(instance, type->name);
  scene_place_instance(i, x, y, z, xang, yang, zang);
  return i;
}

}  // namespace

// ======================================================================
// Text shapes and captions
// ======================================================================

void QZ3D_Def_Text(const char *name, float r, float g, float b, float scale, float thickness, const char *string) {
  if (qz_defobj_state == 1) {
    printf("Error:  <def_text> within another define.\n");
    platform_exit(1);
  }
  QZglNewList(N_Types);
  add_object_type(name);
  if (QZverbose > 10) printf("Defining text string: '%s'\n", string);
  compile_text(string, {r, g, b, scale, thickness}, false);
  QZglEndList();
}

ObjectInstance *QZ3D_Put_Text(const char *instance, float r, float g, float b, float scale, float thickness,
                              float x, float y, float z, float xang, float yang, float zang, const char *string) {
  // Inside an open definition the strokes join it; its open batch must end
  // first, as no other primitive can begin inside one.
  const bool own_list = qz_defobj_state == 0;
  if (!own_list) QZ3D_End_Batch();
  ObjectType *type = add_object_type(generated_name("permtext%d").c_str());
  if (QZverbose > 10) printf("Placing text string: '%s'\n", string);
  const TextStyle style{r, g, b, scale, thickness};
  // The stroke offsets are set only while a def_text tag is read; a caption
  // drawn later would not see them, so one made under them is compiled now.
  if (own_list && QZ_Xoffset == 0 && QZ_Yoffset == 0) {
    waiting_captions[type->dlist] = {string, style};
  } else {
    if (own_list) QZglNewList(type->dlist);
    compile_text(string, style, false);
    if (own_list) QZglEndList();
  }
  return place_text(instance, type, x, y, z, xang, yang, zang);
}

// ======================================================================
// Captions waiting for their list
// ======================================================================

bool text_list_waiting(int dlist) { return waiting_captions.count(dlist) != 0; }

bool text_captions_waiting() { return !waiting_captions.empty(); }

void call_object_list(int dlist) {
  auto waiting = waiting_captions.find(dlist);
  if (waiting == waiting_captions.end()) {
    QZglCallList(dlist);
    return;
  }
  // The very calls its list would hold, executed instead of compiled.
  WaitingCaption &c = waiting->second;
  compile_text(c.text.c_str(), c.style, false);
  require_text_list(dlist);
}

void require_text_list(int dlist) {
  auto waiting = waiting_captions.find(dlist);
  if (waiting == waiting_captions.end() || waiting->second.due) return;
  waiting->second.due = true;
  lists_due.push_back(dlist);
}

void compile_due_text_lists() {
  // No list can be compiled inside the open definition's.
  if (lists_due.empty() || qz_defobj_state == 1) return;
  for (int dlist : lists_due) {
    auto waiting = waiting_captions.find(dlist);
    if (waiting == waiting_captions.end()) continue;  // its type was released meanwhile
    QZglNewList(dlist);
    compile_text(waiting->second.text.c_str(), waiting->second.style, false);
    QZglEndList();
    waiting_captions.erase(waiting);
  }
  lists_due.clear();
}

void forget_text_list(int dlist) { waiting_captions.erase(dlist); }

// ======================================================================
// Time displays
// ======================================================================

ObjectInstance *QZ_Place_Time_Display(const char *instance, float r, float g, float b, float scale,
                                      float thickness, float x, float y, float z, float xang, float yang,
                                      float zang, float tscale) {
  ObjectType *type = add_object_type(generated_name("TimeDisplay%d").c_str());
  // A list cannot be compiled inside the open definition's; the first
  // refresh, due at once, fills it instead.
  bool compiled = qz_defobj_state == 0;
  if (compiled) {
    QZglNewList(type->dlist);
    compile_text("T=0", {r, g, b, scale, thickness}, false);
    QZglEndList();
  }
  ObjectInstance *i = place_text(instance, type, x, y, z, xang, yang, zang);
  i->tdisp = new TimeDisplayValues{tscale, compiled ? 1 : 0, 0};
  return i;
}

int QZ_make_tdisp(int n, char *buf, size_t size) {
  int len = snprintf(buf, size, "%2d", n);
  if (size > 0 && buf[0] == ' ') buf[0] = '0';
  return len;
}

namespace {

// Truncation toward zero, held inside int's range (and 0 for not-a-number).
int truncated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

std::string two_digits(int n) {
  char field[16];
  QZ_make_tdisp(n, field, sizeof field);
  return field;
}

std::string clock_text(float h) {
  const int hours = truncated(h / 3600.0f);
  const int minutes = truncated((h - 3600.0 * hours) / 60.0);
  const int seconds = truncated(h - (3600.0 * hours + 60.0 * minutes));
  return two_digits(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds);
}

std::string days_text(float h) {
  const int days = truncated(h / 86400.0f);
  const int hours = truncated((h - 86400.0 * days) / 3600.0);
  const int minutes = truncated((h - (24.0 * days + hours) * 3600.0) / 60.0);
  return std::to_string(days) + ":" + two_digits(hours) + ":" + two_digits(minutes);
}

}  // namespace

std::string time_display_text(float format, float h) {
  // Checked as a float first: a huge or undefined format is no int.
  if (!(format > -1.0f && format < 5.0f)) return "";
  switch (static_cast<int>(format)) {
    case 0: return std::to_string(truncated(h));
    case 1: return clock_text(h);
    case 2:
    case 3: return "T=" + std::to_string(truncated(h));
    default: return days_text(h);
  }
}

// The text of a time display at (clamped) clock t, into the open list.
static void compile_time_text(const TimeDisplayValues &v, const TextStyle &style, float format, float t) {
  const float h = v.tscale * (t - QZ_Tdisp_offset);
  compile_text(time_display_text(format, h).c_str(), style, true);
}

bool QZ_Refresh_Time_Display(const ObjectInstance *i, float r, float g, float b, float scale, float thickness,
                             float format) {
  forget_text_list(i->dlist);  // the list written here is the one shown
  QZglNewList(i->dlist);
  if (!i->tdisp) {
    QZglEndList();
    return false;
  }
  const float t = Tnow > QZ_Tdisp_limit ? QZ_Tdisp_limit : static_cast<float>(Tnow);
  compile_time_text(*i->tdisp, {r, g, b, scale, thickness}, format, t);
  QZglEndList();
  i->tdisp->shown = 2;
  i->tdisp->shown_at = t;
  return true;
}

void QZ_Reshow_Time_Display(const ObjectInstance *i, float r, float g, float b, float scale, float thickness,
                            float format) {
  if (!i->tdisp) return;
  QZglNewList(i->dlist);
  if (i->tdisp->shown == 1)
    compile_text("T=0", {r, g, b, scale, thickness}, false);
  else if (i->tdisp->shown == 2)
    compile_time_text(*i->tdisp, {r, g, b, scale, thickness}, format, i->tdisp->shown_at);
  QZglEndList();
}
