// Scene script interpreter: the read pass over one input stream, the tag
// dispatch, the shared attribute conventions and the tag handlers. Uses every
// folder below app/ but capture.
#pragma once

#include <cstring>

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
};

// Tag and attribute names are matched by their start unless told otherwise.
// A loop rather than strncmp and strlen: most tests fail on the first bytes.
inline bool has_prefix(const char *word, const char *prefix) {
  for (; *prefix; ++word, ++prefix)
    if (*word != *prefix) return false;
  return true;
}

// C scan rules: a leading number is read, the rest ignored. On failure the
// value keeps what it held and false is returned.
bool scan_float(const char *word, float *value);
bool scan_int(const char *word, int *value);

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
void tag_comment(ReadPass &pass);
void tag_nop(ReadPass &pass);
void tag_end(ReadPass &pass);
// Control tags, the "ctl_" family: none is a scene tag. An unknown one is
// reported as any unknown tag.
void tag_control(ReadPass &pass);
// The control tags that change how instances look (look_tags.cpp). Bad input
// gets one line and is not carried out.
void control_colour(ReadPass &pass);      // ctl_colour: own colour, now or at T
void control_colour_off(ReadPass &pass);  // ctl_colour_off: the type's colour again
void control_trail(ReadPass &pass);       // ctl_trail, taking effect when read
void control_trail_off(ReadPass &pass);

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
