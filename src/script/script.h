// Scene script interpreter: the read pass over one input stream, the tag
// dispatch, the shared attribute conventions, the tag handlers and the
// control commands with their replies. Uses every folder below app/.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "input/streams.h"
#include "input/tag_reader.h"

// ---- Read pass ----
// Reads tags from one stream up to the lead time and carries them out.
// Returns 1 while the stream stays open for a later pass, 0 once it has ended
// and its file is closed.
int ReadObjectGeometries(InputStream *stream);
// A new stream's first pass: kept at the front of filelist while it has more
// to read, released once it has been read to its end.
void read_new_stream(InputStream *stream);
// Reads a further script now, as far as the lead time allows; an unfinished
// stream joins filelist.
void QZ3D_ReadFile(const char *name);

// Tags read from plain files since the last lead-time report.
extern int strobe;

// ---- Reading a scene again ----
// Files are numbered as they are first opened, and a tag that an earlier
// reading of the same file already handled is handled again with
// QZ_resimulating set (every message stays unsaid).
// Before the scene's files are read again from their start: the counters
// and the bounding box back to their start, the numbering from 0; how far
// earlier readings got is kept.
void script_restart();
// Every tag the stream has delivered so far was handled by an earlier reading.
bool read_before(const InputStream *stream);

// The reader's counters and the bounding-box report back to their start.
void script_reset();
void definition_tags_reset();  // the definition tags' own variables; script_reset calls it

// A stream's reading clock follows the first time value t of a timed tag:
// it drops to t when it was past it, else moves halfway toward it.
void update_readtime(InputStream *stream, float t);

// ---- Word separator sets ----
// Byte tables built at compile time, so taking a word never rebuilds a set.
inline constexpr DelimiterSet QZ_SEP_A{" \t,"};
inline constexpr DelimiterSet QZ_SEP_B{" \t=,\"/"};
inline constexpr DelimiterSet QZ_SEP_C{" \t=,\""};
inline constexpr DelimiterSet QZ_SEP_D{" \t,/"};
inline constexpr DelimiterSet QZ_SEP_E{" \t=,/"};
inline constexpr DelimiterSet QZ_SEP_F{" \t=,"};
inline constexpr DelimiterSet QZ_SEP_G{" \t,\n"};
inline constexpr DelimiterSet QZ_SEP_H{" \t,=\n"};
inline constexpr DelimiterSet QZ_SEP_I{" \t,/\n"};
inline constexpr DelimiterSet QZ_SEP_J{" \t,/=\"\n"};
inline constexpr DelimiterSet QZ_SEP_K{" \t,=/\n"};
inline constexpr DelimiterSet QZ_SEP_L{" \t,=\"\n"};
inline constexpr DelimiterSet QZ_SEP_M{" ,"};

// ---- Attribute reading shared by every handler ----
// C scan rules: a leading number is read, the rest ignored. On failure the
// value keeps what it held and false is returned.
bool scan_float(const char *word, float *value);
bool scan_int(const char *word, int *value);

// Takes a text apart word by word, as Next_Word would, with a cursor instead
// of shifting the rest: the text must stay unchanged while its words are
// taken. line is the rest of the text; the word buffer holds the longest word
// a tag can contain; next() returns "" once the text is used up. The skipped
// separators are never looked at.
struct TagWords {
  const char *line;
  char word[QZ_BUFSIZE];
  explicit TagWords(const char *text) : line(text) { word[0] = 0; }
  const char *next(const DelimiterSet &separators) {
    line = next_word_at(line, nullptr, 0, word, sizeof word, separators);
    return word;
  }
  // next(separators) and scan_float of the word, as one step: false (the
  // value unchanged) when the scan fails, the word then in the buffer for the
  // message. The short plain decimal that nearly every value is gets read
  // where it lies in the text, without copying the word: the buffer is then
  // left as it was. For separators holding no letter, digit or point, as
  // every set above.
  bool next_number(const DelimiterSet &separators, float *value);
};

// The plain decimal that starts text: "-"? digits ["." digits], at most 7
// digits, the byte after them neither a letter, a digit nor a point. Its
// value, rounded exactly as the C scan rounds it, goes to value; returns
// where the digits end, or null (value unchanged) for any other text.
inline const char *short_decimal_at(const char *text, float *value) {
  static constexpr float powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  const char *first = text + (*text == '-'), *p = first;
  unsigned mantissa = 0, digit;
  for (; (digit = static_cast<unsigned>(*p - '0')) < 10; ++p) mantissa = mantissa * 10 + digit;
  const char *point = p;
  if (*p == '.')
    for (++p; (digit = static_cast<unsigned>(*p - '0')) < 10; ++p) mantissa = mantissa * 10 + digit;
  size_t fraction = *point == '.' ? static_cast<size_t>(p - point - 1) : 0;
  size_t digits = static_cast<size_t>(point - first) + fraction;
  if (digits == 0 || digits > 7) return nullptr;
  if (*p == '.' || static_cast<unsigned>((*p | 0x20) - 'a') < 26) return nullptr;  // never a digit here
  // The digits and the power of ten are exact floats, so one division
  // rounds exactly as the C scan does.
  float v = static_cast<float>(mantissa) / powers_of_ten[fraction];
  *value = *text == '-' ? -v : v;
  return p;
}

inline bool TagWords::next_number(const DelimiterSet &separators, float *value) {
  const char *p = line;
  while (separators.has(*p)) ++p;
  // The byte after the number is the same whether the word ends there (a
  // separator here, the word's end in a copy) or not: no separator is a
  // letter, a digit or a point.
  if (const char *end = short_decimal_at(p, value)) {
    while (!separators.ends_word(*end)) ++end;  // what follows the number in the word is ignored
    line = end;
    return true;
  }
  return scan_float(next(separators), value);
}

// Tag and attribute names are matched by their start unless told otherwise.
// A loop rather than strncmp and strlen: most tests fail on the first bytes.
inline bool has_prefix(const char *word, const char *prefix) {
  for (; *prefix; ++word, ++prefix)
    if (*word != *prefix) return false;
  return true;
}


// The state one pass hands to every handler. The current tag text is in
// QZ_tag and its contents in QZ_contents; a handler may take words off QZ_tag
// and may read further tags of its own block from the stream.
struct ReadPass {
  InputStream *stream;
  int line = 0;  // never counted; printed by one timeline message
  // Corners of the tri and quad blocks, scaled and offset as they are read: a
  // coordinate a vertex tag leaves out keeps its slot's value for the pass.
  float vertices[4][3] = {};
  bool control_tag = false;  // the tag just handled is a control tag, not counted by the pacing
};
using TagHandler = void (*)(ReadPass &pass);

// ---- Bounding-box report of the open definition ----
// Collected only between autocenter and the next def_obj, over the vertices of
// the definition's triangles; printed at /def_obj.
struct BoundingBox {
  int active = 0;
  float min[3] = {0, 0, 0};
  float max[3] = {0, 0, 0};
};
extern BoundingBox qz_bbox;
// Turns collection on with empty extents (for autocenter).
void start_bounding_box();

// The reader's state between frames, for a copy of the scene's moment: the
// pacing count, the file numbering and the bounding-box report.
struct ReaderState {
  int strobe = 0, files_opened = 0;
  BoundingBox bbox;
};
ReaderState reader_state();
void set_reader_state(const ReaderState &r);
// A stream set back at an earlier place: tags_known as the marks of all
// readings of its file say now.
void refresh_read_mark(InputStream *stream);


// ---- Reading-control tags ----
void tag_time(ReadPass &pass);
void tag_include(ReadPass &pass);
// Where to open a file (include or picture) that the script read by stream
// names: the name itself when it is absolute or found from the working
// directory, so stored scripts keep their meaning; else the same name beside
// the script, when it is there; else the name unchanged, for the error.
std::string QZ_beside_script(const char *name, const InputStream *stream);
void tag_comment(ReadPass &pass);
void tag_nop(ReadPass &pass);
void tag_end(ReadPass &pass);
// Control tags, the "ctl_" family: none is a scene tag. An unknown one is
// reported as any unknown tag.
void tag_control(ReadPass &pass);

// ---- Control commands (control_tags.cpp) ----
// Every row of the control table takes an optional T=t: without it the
// command is carried out when the reader meets it; with it, when the clock
// reaches t (an event, so a seek back carries it out again). A command that
// came from the socket is answered on it, one line, unless its stretch of the
// clock is read or played again:
//   ctl <word> ok T=<time> [fields]     ctl <word> error T=<time> msg=<message>
// with <word> the tag word without "ctl_" and <time> the Tnow at which it took
// effect. An error is also printed on the console.
// What a command did: ok with its reply fields ("rate=2"), or an error with
// its message in fields. later: the reply is sent when the command is done
// (a picture written, a step or a seek ended), not at once.
struct ControlResult {
  bool ok = true;
  std::string fields;
  bool later = false;
};
ControlResult control_error(std::string message);
// A field's value that is a whole finite number and nothing else.
bool control_number(const std::string &text, double *v);
// A command's handler gets the whole tag text (QZ_tag or the text a timed
// one kept) and reads its fields with ControlFields.
using ControlHandler = ControlResult (*)(const char *tag);
struct ControlRow {
  const char *word;
  ControlHandler handler;
};
// The row of the tag's word, or null when the word is no command.
const ControlRow *find_control_row(const char *tag);

// The name=value pairs after the tag word, in their order; a name may come
// more than once (find gives the first).
struct ControlFields {
  std::vector<std::pair<std::string, std::string>> pairs;
  explicit ControlFields(const char *tag);
  const std::string *find(const char *name) const;  // null when absent
  // A number field: absent leaves value as it is; one that is not a finite
  // number sets error and returns false.
  bool number(const char *name, double *value, ControlResult *error) const;
};

// The commands of the clock, pictures, camera and status.
ControlResult control_pause(const char *tag);
ControlResult control_play(const char *tag);
ControlResult control_rate(const char *tag);
ControlResult control_step(const char *tag);
ControlResult control_seek(const char *tag);
ControlResult control_snapshot(const char *tag);
ControlResult control_camera(const char *tag);
ControlResult control_status(const char *tag);
ControlResult control_subscribe(const char *tag);
// The camera's (camera_tags.cpp): following, fitting the view, the grid.
ControlResult control_follow(const char *tag);
ControlResult control_unfollow(const char *tag);
ControlResult control_fit(const char *tag);
ControlResult control_grid(const char *tag);
// How instances look (look_tags.cpp): own colours and trails.
ControlResult control_colour(const char *tag);
ControlResult control_colour_off(const char *tag);
ControlResult control_trail(const char *tag);
ControlResult control_trail_off(const char *tag);

// The reader's side: a command read from stream, now or at its T; a ctl_
// word that is no command, answered with an error when a client sent it.
void carry_out_control(const ControlRow &row, InputStream *stream);
void answer_unknown_control(const InputStream *stream);
// A control tag in QZ_tag from a client while the past is shown: carried out
// and answered as if read now (see QZrecord_waiting_deliveries).
void control_from_client(InputStream *socket);
// The frame driver's side: the timed commands that realization found due;
// one frame's clock step taken (a step in progress counts it); and, once
// the frame is drawn, the replies that waited for it (pictures written,
// subscribed lines), closing the connection of a
// client that has gone once nothing is left to tell it.
void run_due_controls();
// A frame has acted on a seek request: the seeks asked for are answered
// once it has landed, with the time it landed on.
void control_seek_acted();
void control_clock_advanced();
void control_frame_end();
// Replies are still to come for commands carried out.
bool control_replies_waiting();

// ---- Subscription and recovery ----
// <ctl_subscribe/> from a client: the viewer's error and warning lines are
// sent to it as "ctl message T=<time> msg=<line>", and a fatal error in its
// stream ends the stream with "ctl stream error T=<time> msg=<the error>"
// while the viewer listens for the next client. Ends with the client.
bool control_subscribed(const InputStream *stream);
void control_client_ended();
void answer_stream_fault();
void control_reset();  // script_reset calls it

// ---- Definition tags ----
void tag_def_obj(ReadPass &pass);
void tag_col(ReadPass &pass);
void tag_tri(ReadPass &pass);
void tag_quad(ReadPass &pass);
void tag_MakeBox(ReadPass &pass);
void tag_image(ReadPass &pass);
void tag_end_def_obj(ReadPass &pass);
void tag_def_sphere(ReadPass &pass);
void tag_def_cylinder(ReadPass &pass);
void tag_def_disk(ReadPass &pass);
void tag_def_box(ReadPass &pass);

// ---- Beam and line tags ----
// Each moves the stream's reading clock with its first time.
void tag_beamxyz(ReadPass &pass);
void tag_beam(ReadPass &pass);
void tag_conebeam(ReadPass &pass);
void tag_drawline(ReadPass &pass);  // drawline, drawline_rel

// ---- Text tags ----
// Text tags do not move the stream's reading clock.
void tag_def_text(ReadPass &pass);
void tag_text(ReadPass &pass);
void tag_put_text(ReadPass &pass);
void tag_time_display(ReadPass &pass);

// ======================================================================
// Timeline and setting tags
// ======================================================================
// A value a timeline tag leaves out is 0 (numbers) or empty (names), fresh
// for each tag.

// ---- Timeline tags ----
void tag_inst_obj(ReadPass &pass);
void tag_mo(ReadPass &pass);  // mo, wayp, mo_rel
void tag_attach_obj(ReadPass &pass);
void tag_ro(ReadPass &pass);
void tag_camera_move(ReadPass &pass);
void tag_camera_point(ReadPass &pass);
void tag_orbit(ReadPass &pass);
void tag_rmobj(ReadPass &pass);
void tag_scaleobj(ReadPass &pass);
void tag_rmdef(ReadPass &pass);

// ---- Scene-setting tags ----
void tag_set_camera(ReadPass &pass);
void tag_beam_offset(ReadPass &pass);
void tag_scale(ReadPass &pass);
void tag_autocenter(ReadPass &pass);
void tag_offset(ReadPass &pass);
void tag_bgcolor(ReadPass &pass);
void tag_bgfgstate(ReadPass &pass);
void tag_set_origin(ReadPass &pass);
void tag_autopan(ReadPass &pass);
