// The read pass: reads tags from one input stream, dispatches each to its
// handler, and paces plain files by their lead over the simulation clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "input/kpx.h"
#include "input/socket.h"
#include "render/render.h"
#include "scene/scene.h"
#include "script/script.h"
#include "platform/platform.h"
#include "timeline/timeline.h"

int strobe = 0;

void update_readtime(InputStream *stream, float t) {
  if (stream->readtime > t)
    stream->readtime = t;
  else
    stream->readtime = 0.5f * stream->readtime + 0.5f * t;
}

// ======================================================================
// Attribute words
// ======================================================================

// Most values are short plain decimals ("-12.5", "3", "0.25/"): those are
// converted directly, to the same correctly rounded value the C scan gives.
// Anything the plain form does not cover for certain (leading blanks, "+",
// exponents, hex, inf and nan, very long digit runs, a letter right after
// the digits) goes through sscanf itself.
namespace {

constexpr int QZ_PLAIN_DIGITS_MAX = 30;  // far from float overflow and underflow

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum_ascii(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// The plain decimal at the start of a word: "-"? digits ["." digits], at
// least one digit, ending cleanly (not in a letter, a digit or a point).
struct PlainDecimal {
  size_t length = 0;      // 0: not a plain decimal
  unsigned mantissa = 0;  // the digits without the point, modulo 2^32
  long digits = 0, fraction = 0;  // digits in all and after the point
};

PlainDecimal read_plain_decimal(const char *word) {
  PlainDecimal d;
  const char *first = word + (*word == '-'), *p = first;
  for (; is_digit(*p); ++p) d.mantissa = d.mantissa * 10 + static_cast<unsigned>(*p - '0');
  const char *point = p;
  if (*p == '.')
    for (++p; is_digit(*p); ++p) d.mantissa = d.mantissa * 10 + static_cast<unsigned>(*p - '0');
  d.fraction = *point == '.' ? p - point - 1 : 0;
  d.digits = (point - first) + d.fraction;
  if (d.digits > 0 && d.digits <= QZ_PLAIN_DIGITS_MAX && !is_alnum_ascii(*p) && *p != '.')
    d.length = static_cast<size_t>(p - word);
  return d;
}

}  // namespace

bool scan_float(const char *word, float *value) {
  if (short_decimal_at(word, value)) return true;
  PlainDecimal d = read_plain_decimal(word);
  if (d.length > 0) {
    float v;
    auto [end, ec] = std::from_chars(word, word + d.length, v);
    if (ec == std::errc() && end == word + d.length) {
      *value = v;
      return true;
    }
  }
  return sscanf(word, "%f", value) == 1;
}

bool scan_int(const char *word, int *value) {
  const char *p = word + (*word == '-');
  int digits = 0;
  while (is_digit(p[digits])) ++digits;
  if (digits > 0 && digits <= 9) {  // fits an int whatever the digits
    auto [end, ec] = std::from_chars(word, p + digits, *value);
    if (ec == std::errc()) return true;
  }
  return sscanf(word, "%d", value) == 1;
}

// ======================================================================
// Dispatch
// ======================================================================

namespace {

struct TagRow {
  const char *word;
  int number;  // handler switch asked through X(); 0 for rows without one
  bool exact;  // whole tag text, else prefix
  TagHandler handler;
};

// The last, empty tag of an ended stream is skipped silently.
void unknown_tag(ReadPass &pass) {
  if (pass.stream->active == 1) printf("Error2: Reading line '%s'\n", QZ_tag);
}

// Prefix tests taken in this order: a longer word must stay ahead of any
// shorter word it begins with.
constexpr TagRow tag_table[] = {
    {"set_camera", 0, true, tag_set_camera},
    {"def_obj", 1, false, tag_def_obj},
    {"col ", 2, false, tag_col},
    {"tri", 0, false, tag_tri},
    {"quad", 3, false, tag_quad},
    {"MakeBox", 4, false, tag_MakeBox},
    {"image", 5, false, tag_image},
    {"/def_obj", 6, false, tag_end_def_obj},
    {"inst_obj", 7, false, tag_inst_obj},
    {"mo", 8, false, tag_mo},
    {"wayp", 8, false, tag_mo},
    {"attach_obj", 9, false, tag_attach_obj},
    {"ro", 10, false, tag_ro},
    {"camera_move", 11, false, tag_camera_move},
    {"camera_point", 12, false, tag_camera_point},
    {"time_display", 13, false, tag_time_display},
    {"time", 14, false, tag_time},
    {"orbit", 15, false, tag_orbit},
    {"beamxyz", 16, false, tag_beamxyz},
    {"beam_offset", 17, false, tag_beam_offset},
    {"beam", 18, false, tag_beam},
    {"conebeam", 19, false, tag_conebeam},
    {"drawline", 20, false, tag_drawline},
    {"def_text", 21, false, tag_def_text},
    {"text", 22, false, tag_text},
    {"put_text", 23, false, tag_put_text},
    {"def_sphere", 24, false, tag_def_sphere},
    {"def_cylinder", 25, false, tag_def_cylinder},
    {"def_disk", 26, false, tag_def_disk},
    {"def_box", 27, false, tag_def_box},
    {"rmobj", 28, false, tag_rmobj},
    {"include", 29, false, tag_include},
    {"comment", 30, false, tag_comment},
    {"scaleobj", 31, false, tag_scaleobj},
    {"scale", 32, false, tag_scale},
    {"autocenter", 0, false, tag_autocenter},
    {"offset ", 33, false, tag_offset},
    {"bgcolor ", 34, false, tag_bgcolor},
    {"bgfgstate ", 35, false, tag_bgfgstate},
    {"set_origin", 36, false, tag_set_origin},
    {"rmdef", 37, false, tag_rmdef},
    {"autopan", 0, false, tag_autopan},
    {"nop", 0, false, tag_nop},
    {"/end", 0, true, tag_end},
    {QZ_CONTROL_PREFIX, 0, false, tag_control},
};

bool row_matches(const TagRow &row, const char *tag) {
  if (row.number != 0 && !X(row.number)) return false;
  if (row.exact) return strcmp(tag, row.word) == 0;
  return has_prefix(tag, row.word);
}

// A row can only match a tag that begins with the row's first character, so
// the rows are grouped by it, each group in the table's order.
constexpr int QZ_TAG_ROWS = sizeof tag_table / sizeof tag_table[0];
struct RowsByFirstChar {
  unsigned char start[257] = {};  // rows of character c: order[start[c]] .. order[start[c + 1] - 1]
  unsigned char order[QZ_TAG_ROWS] = {};
};

constexpr RowsByFirstChar group_rows() {
  RowsByFirstChar g;
  for (const TagRow &row : tag_table) g.start[static_cast<unsigned char>(row.word[0]) + 1]++;
  for (int c = 0; c < 256; c++) g.start[c + 1] += g.start[c];
  unsigned char next[256] = {};
  for (int i = 0; i < QZ_TAG_ROWS; i++) {
    auto c = static_cast<unsigned char>(tag_table[i].word[0]);
    g.order[g.start[c] + next[c]++] = static_cast<unsigned char>(i);
  }
  return g;
}
constexpr RowsByFirstChar rows_by_first_char = group_rows();

void dispatch_tag(ReadPass &pass) {
  auto c = static_cast<unsigned char>(QZ_tag[0]);
  for (int k = rows_by_first_char.start[c]; k < rows_by_first_char.start[c + 1]; k++) {
    const TagRow &row = tag_table[rows_by_first_char.order[k]];
    if (row_matches(row, QZ_tag)) {
      row.handler(pass);
      return;
    }
  }
  unknown_tag(pass);
}

// ======================================================================
// Opening, pacing and closing
// ======================================================================

void open_failed(const InputStream *stream) {
  // A FIFO's open waits for its writer; a quit request breaks the wait off.
  end_if_quit_requested();
  set_resimulating(0);  // a file read before, gone when it is read again
  printf("ERROR: Cannot open %s\n", stream->name);
  platform_exit(1);
}

// ======================================================================
// Read marks: what earlier readings of the scene's files handled
// ======================================================================
// After a seek back the scene's files are read again from their start, in
// the same order, so the n-th file opened since the scene began is the same
// file every time. Its mark is the most tags any reading of it handled; a tag
// below the mark was handled once already and is read again in silence.

struct ReadMark {
  long tags = -1;  // -1: never opened
};
std::vector<ReadMark> read_marks;
int files_opened = 0;  // since the scene began

// A file's first opening: its number and what earlier readings handled.
void number_file(InputStream *stream) {
  stream->serial = files_opened++;
  if (size_t(stream->serial) >= read_marks.size()) read_marks.resize(size_t(stream->serial) + 1);
  stream->tags_known = read_marks[size_t(stream->serial)].tags;
  set_resimulating(stream->tags_known >= 0);  // its opening message too
}

void keep_read_mark(const InputStream *stream) {
  if (stream->serial < 0) return;
  ReadMark &mark = read_marks[size_t(stream->serial)];
  mark.tags = std::max(mark.tags, stream->tags_done);
}

// Quiet while the next tag of the stream is one handled before.
void quiet_if_read_before(const InputStream *stream) {
  set_resimulating(stream->tags_done < stream->tags_known);
}

// A pass leaves the console as the frame or the including pass had it.
struct ReadingQuiet {
  const InputStream *stream;
  int outer = QZ_resimulating;
  ~ReadingQuiet() {
    keep_read_mark(stream);
    set_resimulating(outer);
  }
};

// A stream without a file is new while its active flag is still 1; once a
// pass has closed it at its end the flag stays 0 and nothing is reopened.
bool open_plain_file(InputStream *stream) {
  if (stream->fp) return true;
  if (stream->active == 0) return false;
  number_file(stream);
  printf("Reading file '%s'\n", stream->name);
  if (!open_plain_stream(stream)) open_failed(stream);
  return true;
}

// Compressed files are opened like plain ones; they are read whole in one pass.
bool open_kpx_file(InputStream *stream) {
  if (stream->kpx) return true;
  if (stream->active == 0) return false;
  number_file(stream);
  printf("Reading KPX file '%s'\n", stream->name);
  stream->kpx = QZKpx_File_Open(stream->name, "r");
  if (!stream->kpx) open_failed(stream);
  return true;
}

void check_gl_errors() {
  if (QZverbose > 1 && snifferrors(2000) > 0) {
    printf("Error: OGL\n");
    platform_exit(1);
  }
}

// Lead (script time past the clock) above which a pass stops after more than
// `tags` tags: the further ahead, the fewer tags per pass.
struct LeadLimit {
  float share;  // of FileLeadTime
  int tags;
};
constexpr LeadLimit lead_limits[] = {
    {0.8f, 2}, {0.65f, 4}, {0.325f, 8}, {0.26125f, 16}, {0.18f, 32}, {0.08f, 64}, {0.04f, 128}, {0.02f, 256},
};
constexpr int QZ_PASS_TAG_LIMIT = 513;

bool lead_time_reached(double lead, int tag_count) {
  if (lead > FileLeadTime || tag_count >= QZ_PASS_TAG_LIMIT) return true;
  for (const LeadLimit &limit : lead_limits)
    if (lead > limit.share * FileLeadTime && tag_count > limit.tags) return true;
  return false;
}

void report_lead(const InputStream *stream, double lead) {
  if (strobe > 3000) {
    printf(" File lead time = %f  @  %g  (FrmRate=%g/sec)  for %s\n", lead, Tnow, frame_rate, stream->name);
    strobe = 0;
  }
  strobe++;
}

// Whether a pass over a plain file goes on after the tag just handled.
int plain_file_continues(const InputStream *stream, int cont, int tag_count) {
  double lead = stream->readtime - Tnow;
  if (rwfbd) {
    if (stream->active == 0) cont = 1;
    report_lead(stream, lead);
    return cont;
  }
  if (Tnow == 0) return stream->readtime > FileLeadTime ? 0 : cont;
  if (lead_time_reached(lead, tag_count)) cont = 0;
  if (stream->active == 0)
    cont = 1;  // an ended file is closed by this pass
  else
    report_lead(stream, lead);
  return cont;
}

// Opens a socket stream that has no listening socket (its first pass, or
// after its client ended) and waits for the next client.
void open_socket(InputStream *stream) {
  if (stream->server) return;
  printf("qz3d:  Opening Socket %d\n", stream->port);
  QZsetup_socket(stream);
  printf("Client made socket %d\n", stream->port);
}

// A socket pass goes on while a definition is open, waiting for the rest of
// it, so that no frame draws in the middle. Otherwise it goes on while a tag
// is waiting, within a plain file's limits of lead and tag count: a client
// that sends faster than the viewer reads never holds the frames, and TCP
// holds it back until later passes.
bool socket_pass_continues(InputStream *stream, int tag_count, bool paced) {
  if (qz_defobj_state == 1 && stream->active == 1) return true;
  if (paced && lead_time_reached(stream->readtime - Tnow, tag_count)) return false;
  return QZsocket_tag_waiting(stream) == 1;
}

// A timing marker ahead of the clock ends the pass, whatever the pacing
// would allow; the stream is read on once Tnow has reached the marker. A
// definition is read to its end first, as it never spans frames.
bool held_by_marker(const InputStream *stream) {
  return stream->active == 1 && Tnow < stream->resume_at && qz_defobj_state != 1;
}

// A file still being written is read up to what has been written so far: a
// pass stops there rather than read an empty tag past it.
bool at_written_end(const InputStream *stream) {
  return stream->kind == QZ_PLAIN_FILE && stream->fp && stream->fp->growing && !plain_file_has_unread(stream->fp);
}

int close_if_ended(InputStream *stream, int cont) {
  if (cont == 1 && stream->kind == QZ_PLAIN_FILE) {
    plain_file_close(stream->fp);
    stream->fp = nullptr;
    return 0;
  }
  if (cont == 1 && stream->kind == QZ_KPX_FILE) {
    QZKpx_File_Close(stream->kpx);
    stream->kpx = nullptr;
    return 0;
  }
  return 1;
}

// A definition this pass began and the stream's end left open would take
// every later frame into its display list: it is closed as /def_obj closes
// it. One open when the pass began belongs to the file that included this
// one, which goes on and closes it.
void close_definition_left_open(ReadPass &pass, bool open_before) {
  if (pass.stream->active != 0 || qz_defobj_state != 1 || open_before) return;
  std::string stream = pass.stream->kind == QZ_SOCKET ? "socket " + std::to_string(pass.stream->port)
                                                      : "file '" + std::string(pass.stream->name) + "'";
  printf("Warning: definition '%s' not closed by the end of %s; closed there.\n", qz3d_typpt ? qz3d_typpt->name : "",
         stream.c_str());
  tag_end_def_obj(pass);
}

// A pass over a long file or a start-up read keeps the message pump from
// running: it looks for a quit request itself, every so many tags, since
// each look polls the window system.
constexpr int QZ_QUIT_CHECK_TAGS = 256;

// The events a pass reads join the queue in one merge when it ends, however it ends.
struct QueueBatch {
  QueueBatch() { begin_queue_batch(); }
  ~QueueBatch() { end_queue_batch(); }
};

// A pass recovers from a fatal error in a tag: a file's under -keep_going
// (and the socket's record) skips the tag, a subscribed client's stream ends
// with an error reply.
bool recovers(const InputStream *stream) {
  return stream->kind == QZ_SOCKET ? control_subscribed(stream) : QZ_keep_going != 0 || stream->skips_faults;
}

struct RecoveryArmed {
  RecoveryArmed() { platform_exit_recovery++; }
  ~RecoveryArmed() { platform_exit_recovery--; }
};

// Carries the tag out; false when it met a fatal error, which its handler
// has printed and unwound from.
bool dispatch_recovering(ReadPass &pass) {
  try {
    RecoveryArmed armed;
    dispatch_tag(pass);
    return true;
  } catch (const ScriptFault &) {
    return false;
  }
}

// A subscribed client whose stream met a fatal error is told so and let go;
// the stream listens for the next client at its next pass.
void end_faulty_client(ReadPass &pass, bool definition_open_before) {
  answer_stream_fault();
  QZsocket_end_client(pass.stream);
  close_definition_left_open(pass, definition_open_before);
  control_client_ended();
  QZsocket_close_ended(pass.stream);
  pass.stream->active = 1;
}

// After the pass's replies: a client that has gone loses its subscription,
// and its connection once no reply is left to come.
void release_ended_client(InputStream *stream) {
  if (stream->active != 0) return;
  control_client_ended();
  if (!control_replies_waiting()) QZsocket_close_ended(stream);
}

}  // namespace

int ReadObjectGeometries(InputStream *stream) {
  ReadingQuiet quiet{stream};
  if (stream->kind == QZ_PLAIN_FILE && !open_plain_file(stream)) return 0;
  if (stream->kind == QZ_KPX_FILE && !open_kpx_file(stream)) return 0;
  if (stream->kind == QZ_SOCKET) open_socket(stream);
  stream->active = 1;
  if (Tnow < stream->resume_at || at_written_end(stream)) return 1;
  if (stream->kind == QZ_SOCKET && !QZsocket_tag_waiting(stream)) return 1;
  ReadPass pass{stream};
  QueueBatch batch;
  bool definition_open_before = qz_defobj_state == 1;
  int done = 0, cont = 1, tag_count = 0;
  quiet_if_read_before(stream);
  QZ_XML_parse(stream, QZ_tag, QZ_contents);
  while (done == 0 && cont == 1) {
    done = stream->active == 0;
    if (QZverbose > 1000) printf("Tag='%s'\n", QZ_tag);
    pass.control_tag = false;
    if (!recovers(stream)) {
      dispatch_tag(pass);
    } else if (!dispatch_recovering(pass)) {
      if (stream->kind == QZ_SOCKET) {
        end_faulty_client(pass, definition_open_before);
        return 1;
      }
      printf("Warning: tag skipped, reading goes on.\n");
    }
    check_gl_errors();
    // Control tags are no part of the scene: the pacing sees script tags
    // only, so that a replay reads each frame's tags as the session did.
    bool paced = !pass.control_tag;
    if (stream->kind == QZ_SOCKET) {
      if (held_by_marker(stream) || !socket_pass_continues(stream, tag_count, paced)) break;
    } else {
      if (stream->kind == QZ_PLAIN_FILE && paced) cont = plain_file_continues(stream, cont, tag_count);
      if (held_by_marker(stream)) cont = 0;
      // A definition is never left open across frames: the scene must not be
      // drawn while its display list is being compiled.
      if (stream->kind == QZ_PLAIN_FILE && qz_defobj_state == 1 && stream->active == 1) cont = 1;
      if (at_written_end(stream)) cont = 0;
    }
    if (paced && ++tag_count % QZ_QUIT_CHECK_TAGS == 0) end_if_quit_requested();
    stream->tags_done++;
    if (cont == 1) {
      quiet_if_read_before(stream);
      QZ_XML_parse(stream, QZ_tag, QZ_contents);
    }
  }
  close_definition_left_open(pass, definition_open_before);
  if (stream->kind == QZ_SOCKET) release_ended_client(stream);
  return close_if_ended(stream, cont);
}

// ======================================================================
// Reading-control tags
// ======================================================================

void tag_time(ReadPass &pass) {
  if (pass.stream->kind != QZ_SOCKET) {
    printf("Error: <time/> request encountered in file.  Must come via socket.\n");
    platform_exit(1);
  }
  QZsocket_send_time(pass.stream);
}

// A file as the system knows it, whatever name or link led to it.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId &) const = default;
};

// Files whose passes wait on an include, outermost first, the last one being
// the file whose include is carried out now (none for a socket). A file that includes
// itself, directly or through others, would otherwise nest passes until the
// stack or the file handles run out.
static std::vector<std::optional<FileId>> including_files;

// Deeper than any scene nests its files, and far from the stack's or the
// file handles' end.
constexpr size_t QZ_INCLUDE_DEPTH_LIMIT = 64;

static std::optional<FileId> file_id(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

static std::optional<FileId> stream_file_id(const InputStream *stream) {
  if (stream->kind == QZ_PLAIN_FILE) return stream->fp ? file_id(stream->fp->fd) : std::nullopt;
  return stream->kpx && stream->kpx->file ? file_id(fileno(stream->kpx->file)) : std::nullopt;
}

// Whether the file an include names may be read now, printing why not. It is
// opened without waiting, since a FIFO with no writer blocks a plain open,
// looked at and closed; one that cannot be opened is left to the read pass,
// which reports it as any script file.
static bool may_include(const char *name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::optional<FileId> id = file_id(fd);
  close(fd);
  if (!regular) {
    printf("Error: '%s' is not a regular file; include skipped.\n", name);
  } else if (std::find(including_files.begin(), including_files.end(), id) != including_files.end()) {
    printf("Error: '%s' includes itself; include skipped.\n", name);
  } else if (including_files.size() > QZ_INCLUDE_DEPTH_LIMIT) {
    printf("Error: '%s' would nest includes deeper than %zu; include skipped.\n", name, QZ_INCLUDE_DEPTH_LIMIT);
  } else {
    return true;
  }
  return false;
}

std::string QZ_beside_script(const char *name, const InputStream *stream) {
  if (name[0] == '/' || access(name, F_OK) == 0) return name;
  if (!stream || stream->kind == QZ_SOCKET || !stream->name) return name;
  std::string script = stream->name;
  size_t slash = script.rfind('/');
  if (slash == std::string::npos) return name;
  std::string beside = script.substr(0, slash + 1) + name;
  return access(beside.c_str(), F_OK) == 0 ? beside : name;
}

// A fatal error the reader recovers from may end the included file's pass
// by an exception: the including file leaves the list all the same.
struct IncludingFile {
  explicit IncludingFile(const InputStream *stream) { including_files.push_back(stream_file_id(stream)); }
  ~IncludingFile() { including_files.pop_back(); }
};

void tag_include(ReadPass &pass) {
  {
    IncludingFile including(pass.stream);
    std::string path = QZ_beside_script(QZ_contents, pass.stream);
    if (may_include(path.c_str())) read_new_stream(new_file_stream(path.c_str()));
  }
  QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
  if (strcmp(QZ_tag, "/include") != 0) {
    printf("Error: Missing closing '/include' tag (found '%s').\n", QZ_tag);
    platform_exit(1);
  }
}

void tag_comment(ReadPass &pass) {
  while (pass.stream->active) {
    QZ_XML_parse(pass.stream, QZ_tag, QZ_contents);
    if (strncmp(QZ_tag, "/comment", 8) == 0) return;
  }
}

// ---- Control tags: the "ctl_" family ----

namespace {

// <ctl_at T=x/>: the tags that follow were read when Tnow was x. The stream
// is held until the clock reaches x exactly.
void control_at(ReadPass &pass) {
  TagWords words(QZ_tag);
  words.next(QZ_SEP_D);  // the tag word
  const char *value = words.next(QZ_SEP_B);  // the name, reported when it is not T
  if (strcmp(value, "T") == 0) value = words.next(QZ_SEP_C);
  double t = 0;
  auto [end, ec] = std::from_chars(value, value + strlen(value), t);
  if (ec != std::errc() || end == value || !std::isfinite(t)) {
    printf("Error: Reading %s field T '%s'\n", QZ_TIMING_MARKER, value);
    return;
  }
  pass.stream->resume_at = t;
}

// The commands; the timing marker is none, it only holds its stream.
constexpr ControlRow control_table[] = {
    {"ctl_pause", control_pause},       {"ctl_play", control_play},     {"ctl_rate", control_rate},
    {"ctl_step", control_step},         {"ctl_seek", control_seek},     {"ctl_snapshot", control_snapshot},
    {"ctl_camera", control_camera},     {"ctl_status", control_status}, {"ctl_subscribe", control_subscribe},
    {"ctl_follow", control_follow},
    {"ctl_unfollow", control_unfollow},
    {"ctl_fit", control_fit},
    {"ctl_grid", control_grid},
    {"ctl_colour", control_colour},
    {"ctl_colour_off", control_colour_off},
    {"ctl_trail", control_trail},
    {"ctl_trail_off", control_trail_off},
};

// The tag word runs up to a set-D separator.
size_t tag_word_length(const char *tag) {
  size_t n = 0;
  while (tag[n] && !QZ_SEP_D.has(tag[n])) n++;
  return n;
}

bool is_word(const char *tag, size_t length, const char *word) {
  return strlen(word) == length && strncmp(tag, word, length) == 0;
}

}  // namespace

const ControlRow *find_control_row(const char *tag) {
  size_t length = tag_word_length(tag);
  for (const ControlRow &row : control_table)
    if (is_word(tag, length, row.word)) return &row;
  return nullptr;
}

void tag_control(ReadPass &pass) {
  if (is_word(QZ_tag, tag_word_length(QZ_tag), QZ_TIMING_MARKER)) {
    pass.control_tag = true;
    control_at(pass);
    return;
  }
  const ControlRow *row = find_control_row(QZ_tag);
  if (!row) {
    unknown_tag(pass);
    answer_unknown_control(pass.stream);
    return;
  }
  pass.control_tag = true;
  carry_out_control(*row, pass.stream);
}

void tag_nop(ReadPass &) {
  if (QZverbose > 2000) printf(" nop");
}

void tag_end(ReadPass &) {
  if (QZverbose > 2000) printf(" /end");
}

void script_restart() {
  strobe = 0;
  definition_tags_reset();
  including_files.clear();
  files_opened = 0;
}

void script_reset() {
  script_restart();
  control_reset();
  std::vector<ReadMark>().swap(read_marks);
}

ReaderState reader_state() { return {strobe, files_opened, qz_bbox}; }

void set_reader_state(const ReaderState &r) {
  strobe = r.strobe;
  files_opened = r.files_opened;
  qz_bbox = r.bbox;
}

void refresh_read_mark(InputStream *stream) {
  if (stream->serial >= 0 && size_t(stream->serial) < read_marks.size())
    stream->tags_known = read_marks[size_t(stream->serial)].tags;
}

bool read_before(const InputStream *stream) { return stream->tags_done <= stream->tags_known; }

void read_new_stream(InputStream *stream) {
  // Held until it joins filelist, so that a harness which turns the end of
  // the program into an exception does not lose a stream per ended script.
  std::unique_ptr<InputStream, decltype(&discard_stream)> held(stream, discard_stream);
  if (ReadObjectGeometries(stream) == 1) {
    stream->next = filelist;
    filelist = held.release();
  }
}

void QZ3D_ReadFile(const char *name) { read_new_stream(new_file_stream(name)); }
