// The control commands of the "ctl_" family: carrying them out now or at
// their time, their replies to the socket client, the replies that wait for
// a frame (pictures, steps, seeks), and the subscription to the viewer's
// error and warning lines.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "core/settings.h"
#include "input/socket.h"
#include "input/streams.h"
#include "scene/scene.h"
#include "script/script.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

// ======================================================================
// State
// ======================================================================

// Whether the command being carried out is answered: it came from the
// socket and this stretch of the clock is played for the first time.
bool answering = false;

// A step in progress: frames of clock still to advance, and whom to tell.
struct StepInProgress {
  int left = 0, frames = 0;
  bool answer = false;
};
StepInProgress step;

// Seeks asked for and not yet landed.
struct SeekAsked {
  double to;
  bool answer;
};
std::vector<SeekAsked> seeks;

// The client that asked for the viewer's error and warning lines, the lines
// heard and not yet sent, and the last one heard (a fatal error's message).
const NetConnection *subscriber = nullptr;
std::vector<std::string> heard;
std::string last_heard;
// A frame that prints without end must not grow the list without bound.
constexpr size_t QZ_HEARD_LINES_MAX = 1000;

// ======================================================================
// Replies
// ======================================================================

// The connection replies go to: the socket stream's client, while there is one.
NetConnection *client_connection() { return soclist ? soclist->connection : nullptr; }

std::string time_text(double t) {
  char text[32];
  snprintf(text, sizeof text, "%g", t);
  return text;
}

void send_line(const std::string &line) {
  NetConnection *to = client_connection();
  if (to) send_soc(to, line.c_str());
}

void send_heard_lines() {
  if (!subscriber || subscriber != client_connection()) return;
  std::vector<std::string> lines;
  lines.swap(heard);
  for (const std::string &line : lines) send_line("ctl message T=" + time_text(Tnow) + " msg=" + line + "\n");
}

// t: the simulation time at which the command took effect.
void send_reply(const char *word, const ControlResult &r, double t = Tnow) {
  send_heard_lines();
  std::string line = std::string("ctl ") + word + (r.ok ? " ok T=" : " error T=") + time_text(t);
  if (!r.ok)
    line += " msg=" + r.fields;
  else if (!r.fields.empty())
    line += " " + r.fields;
  send_line(line + "\n");
}

// The word of a reply: the tag word without the family's prefix.
const char *reply_word(const char *tag_word) { return tag_word + strlen(QZ_CONTROL_PREFIX); }

bool is_error_line(const char *line) {
  while (*line == ' ' || *line == '\t' || *line == '\r') line++;
  static const char *const starts[] = {"Error", "ERROR", "Warning", "WARNING", "OGL Error"};
  for (const char *start : starts)
    if (has_prefix(line, start)) return true;
  return false;
}

void hear_console_line(const char *line) {
  if (!is_error_line(line)) return;
  last_heard = line;
  if (heard.size() < QZ_HEARD_LINES_MAX) heard.emplace_back(line);
}

// ======================================================================
// Fields
// ======================================================================

std::string format_number(const char *name, double v) {
  char text[64];
  snprintf(text, sizeof text, "%s=%g", name, v);
  return text;
}

ControlResult bad_value(const char *name, const std::string &value, const char *wanted) {
  return control_error(std::string("bad value ") + name + "='" + value + "': " + wanted);
}

// ======================================================================
// What the commands share
// ======================================================================

// A steering command (the clock, pictures, the subscription) acts once: a
// stretch read or played again leaves it undone.
bool played_before() { return QZ_resimulating != 0; }

void answer_step(bool done) {
  if (!step.answer) return;
  if (done)
    send_reply("step", {true, format_number("frames", step.frames)});
  else
    send_reply("step", control_error("interrupted after " + std::to_string(step.frames - step.left) + " of " +
                                     std::to_string(step.frames) + " frames"));
}

// A pause, play, step or seek ends a step in progress.
void end_step() {
  if (step.left > 0) answer_step(false);
  step = StepInProgress();
}

ControlResult camera_fields() {
  const CameraRecord &c = CameraPosition;
  std::string f = format_number("x", c.cx) + " " + format_number("y", c.cy) + " " + format_number("z", c.cz) + " " +
                  format_number("ax", c.px) + " " + format_number("ay", c.py) + " " + format_number("az", c.pz) +
                  " " + format_number("fov", c.fov);
  return {true, f};
}

int count_instances() {
  int n = 0;
  for (const ObjectInstance *i = ObjectList; i; i = i->next) n++;
  return n;
}

int count_events() {
  int n = 0;
  for (const Event *e = EventList; e; e = e->next) n++;
  return n;
}

}  // namespace

// ======================================================================
// Field reader
// ======================================================================

ControlFields::ControlFields(const char *tag) {
  TagWords words(tag);
  words.next(QZ_SEP_D);  // the tag word
  for (;;) {
    std::string name = words.next(QZ_SEP_B);
    if (name.empty()) break;
    std::string value = words.next(QZ_SEP_C);
    // A self-closing tag's slash glued to its last value is no part of it.
    if (!value.empty() && value.back() == '/' && *words.line == 0) value.pop_back();
    pairs.emplace_back(std::move(name), std::move(value));
  }
}

const std::string *ControlFields::find(const char *name) const {
  for (const auto &[n, v] : pairs)
    if (n == name) return &v;
  return nullptr;
}

ControlResult control_error(std::string message) { return {false, std::move(message)}; }

bool control_number(const std::string &text, double *v) {
  if (text.empty()) return false;
  char *end = nullptr;
  double d = strtod(text.c_str(), &end);
  if (*end != 0 || !std::isfinite(d)) return false;
  *v = d;
  return true;
}

bool ControlFields::number(const char *name, double *value, ControlResult *error) const {
  const std::string *text = find(name);
  if (!text) return true;
  if (control_number(*text, value)) return true;
  *error = bad_value(name, *text, "a number");
  return false;
}

// ======================================================================
// The commands
// ======================================================================

ControlResult control_pause(const char *) {
  if (!played_before()) {
    end_step();
    QZ_clock_paused = 1;
  }
  return {true, "paused=1"};
}

ControlResult control_play(const char *) {
  if (!played_before()) {
    end_step();
    QZ_clock_paused = 0;
  }
  return {true, "paused=0"};
}

ControlResult control_rate(const char *tag) {
  ControlFields f(tag);
  const std::string *text = f.find("rate");
  double rate = 0;
  if (!text || !control_number(*text, &rate) || !(rate > 0))
    return bad_value("rate", text ? *text : "", "a number above 0");
  if (!played_before()) time_rate = float(rate);
  return {true, format_number("rate", time_rate)};
}

ControlResult control_step(const char *tag) {
  ControlFields f(tag);
  double frames = 1;
  const std::string *text = f.find("frames");
  if (text && (!control_number(*text, &frames) || frames < 1 || frames > 1e9 || frames != std::floor(frames)))
    return bad_value("frames", *text, "a whole number from 1");
  if (played_before()) return {};
  end_step();
  step = {int(frames), int(frames), answering};
  QZ_clock_paused = 0;
  return {true, "", true};
}

ControlResult control_seek(const char *tag) {
  ControlFields f(tag);
  const std::string *text = f.find("to");
  double to = 0;
  if (!text || !control_number(*text, &to) || to < 0) return bad_value("to", text ? *text : "", "a time from 0");
  if (played_before()) return {};
  end_step();
  QZ_seek_request = to;
  seeks.push_back({to, answering});
  return {true, "", true};
}

ControlResult control_snapshot(const char *tag) {
  ControlFields f(tag);
  const std::string *file = f.find("file");
  if (!file || file->empty()) return control_error("missing file=NAME");
  if (!is_named_picture_name(*file)) return bad_value("file", *file, "a name ending in .ppm or .png");
  if (played_before()) return {};
  request_named_snapshot(*file, answering ? 1 : 0);
  return {true, "", true};
}

ControlResult control_camera(const char *tag) {
  ControlFields f(tag);
  CameraRecord c = CameraPosition;
  double v[7] = {c.cx, c.cy, c.cz, c.px, c.py, c.pz, c.fov};
  static const char *const names[7] = {"x", "y", "z", "ax", "ay", "az", "fov"};
  ControlResult error;
  for (int i = 0; i < 7; i++)
    if (!f.number(names[i], &v[i], &error)) return error;
  if (f.find("fov") && !(v[6] > 0 && v[6] < 180)) return bad_value("fov", *f.find("fov"), "degrees between 0 and 180");
  float *slots[7] = {&c.cx, &c.cy, &c.cz, &c.px, &c.py, &c.pz, &c.fov};
  for (int i = 0; i < 7; i++) *slots[i] = float(v[i]);
  if (f.pairs.empty()) return camera_fields();
  if (c.fov != CameraPosition.fov) CameraLenseChanged = 1;
  c.moved = 1;
  CameraPosition = c;
  return camera_fields();
}

ControlResult control_status(const char *) {
  char counts[160];
  snprintf(counts, sizeof counts, " instances=%d events=%d", count_instances(), count_events());
  std::string following = QZ_follow.active ? QZ_follow.name.get() : "-";
  return {true, format_number("rate", time_rate) + " paused=" + std::to_string(QZ_clock_paused) +
                    " following=" + following + counts};
}

ControlResult control_subscribe(const char *) {
  if (!played_before() && answering) {
    subscriber = client_connection();
    set_console_listener(hear_console_line);
  }
  return {};
}

// ======================================================================
// Carrying out
// ======================================================================

void run_control(const ControlRow &row, const char *tag, bool from_socket) {
  answering = from_socket && !played_before();
  ControlResult r = row.handler(tag);
  if (!r.ok) printf("Error: %s: %s\n", row.word, r.fields.c_str());
  if (answering && !r.later) send_reply(reply_word(row.word), r);
  answering = false;
}

void carry_out_control(const ControlRow &row, InputStream *stream) {
  bool from_socket = stream->kind == QZ_SOCKET;
  ControlFields f(QZ_tag);
  const std::string *when = f.find("T");
  if (!when) {
    run_control(row, QZ_tag, from_socket);
    return;
  }
  double t = 0;
  if (!control_number(*when, &t)) {
    printf("Error: Reading %s field T '%s'\n", row.word, when->c_str());
    if (from_socket && !played_before()) send_reply(reply_word(row.word), bad_value("T", *when, "a time"));
    return;
  }
  double at = t * double(action_speed);  // a script time, as every timed tag's, kept in double
  EnqueueEvent(at, at, make_name_carrier(QZ_tag), QZ_ControlEvent, from_socket ? 1 : 0, 0, 0, 0, 0, 0);
}

void answer_unknown_control(const InputStream *stream) {
  if (stream->kind != QZ_SOCKET || played_before() || stream->active != 1) return;
  std::string word(QZ_tag, strcspn(QZ_tag, " \t,/"));
  send_reply(reply_word(word.c_str()), control_error("unknown control tag '" + word + "'"));
}

void control_from_client(InputStream *socket) {
  if (const ControlRow *row = find_control_row(QZ_tag))
    carry_out_control(*row, socket);
  else
    answer_unknown_control(socket);
}

void run_due_controls() {
  std::vector<DueControl> due;
  due.swap(QZ_due_controls);
  for (const DueControl &d : due) {
    if (const ControlRow *row = find_control_row(d.tag.c_str())) run_control(*row, d.tag.c_str(), d.from_socket);
  }
}

void control_clock_advanced() {
  if (step.left <= 0 || --step.left > 0) return;
  QZ_clock_paused = 1;
  answer_step(true);
  step = StepInProgress();
}

void control_seek_acted() {
  if (QZ_seek_request >= 0) return;  // a long way forward goes on next frame
  for (const SeekAsked &seek : seeks)
    if (seek.answer) send_reply("seek", {true, format_number("to", seek.to)});
  seeks.clear();
}

void answer_written_snapshots() {
  for (const NamedSnapshot &shot : take_written_snapshots()) {
    if (!shot.tag) continue;
    send_reply("snapshot",
               shot.written ? ControlResult{true, "file=" + shot.file}
                            : control_error("cannot write picture '" + shot.file + "'"),
               shot.time);
  }
}

void control_frame_end() {
  answer_written_snapshots();
  send_heard_lines();
  if (subscriber && subscriber != client_connection()) control_client_ended();  // gone while the past was shown
  if (soclist && soclist->active == 0 && !control_replies_waiting()) QZsocket_close_ended(soclist);  // its last replies sent
}

bool control_replies_waiting() { return step.answer || !seeks.empty() || named_snapshots_waiting(); }

bool control_subscribed(const InputStream *stream) {
  return subscriber && stream->kind == QZ_SOCKET && stream->connection == subscriber;
}

void control_client_ended() {
  if (!subscriber) return;
  send_heard_lines();
  subscriber = nullptr;
  set_console_listener(nullptr);
  heard.clear();
  last_heard.clear();
}

void answer_stream_fault() {
  send_reply("stream", control_error(last_heard.empty() ? "fatal script error" : last_heard));
}

void control_reset() {
  answering = false;
  step = StepInProgress();
  std::vector<SeekAsked>().swap(seeks);
  control_client_ended();
  std::vector<std::string>().swap(heard);
  last_heard.clear();
}
