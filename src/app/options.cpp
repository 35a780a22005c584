// The command-line options: one table walked by both passes over the arguments.
#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "input/socket.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "script/script.h"
#include "view/view.h"

namespace {

enum OptionKind {
  OPT_INT,        // one %d value
  OPT_FLOAT,      // one %f value
  OPT_SPEED,      // %f value, must be positive; stores 1/(x+1e-9)
  OPT_FOGCOLOR,   // three %f values
  OPT_SOCKET,     // %d port
  OPT_FLAG,       // sets an int to 1 (or 0 for the fog switches)
  OPT_OFFSCREEN,  // selects the headless video driver
  OPT_ADDRESS,    // an IPv4 address for the socket to listen on
  OPT_PATH,       // a file name
  OPT_FOLLOW,     // the name of an instance for the camera to follow
  OPT_HELP,
};

// What the second pass does with an option it sees again.
enum SecondPass {
  SECOND_SKIP_VALUE,      // the value is skipped, not applied again
  SECOND_SKIP_CHECKED,    // as above, but a missing value is reported again
  SECOND_REAPPLY,         // read and applied again with the same messages
  SECOND_REAPPLY_SILENT,  // applied again without a message
  SECOND_IGNORE,
};

struct OptionRow {
  const char *text;
  OptionKind kind;
  void *target;
  int flag_value;         // OPT_FLAG: the value stored
  const char *set_fmt;    // printed when set (nullptr: nothing)
  const char *missing;    // printed as a line when the value is missing
  const char *bad_fmt;    // printed when the value does not parse
  SecondPass second;
  const char *help = nullptr;  // what -h says of an option the summary leaves out
};

const OptionRow option_table[] = {
    {"-v", OPT_INT, &QZverbose, 0, " Setting verbosity to %d\n", "ERROR: Missing verbosity level.",
     "ERROR: Bad verbosity level '%s'.\n", SECOND_SKIP_CHECKED},
    {"-fogdensity", OPT_FLOAT, &fog_density, 0, " Setting fogdensity to %g\n", "ERROR: Missing fog density.",
     "ERROR: Bad fog density '%s'.\n", SECOND_REAPPLY},
    {"-fogoff", OPT_FLAG, &enable_fog, 0, nullptr, nullptr, nullptr, SECOND_REAPPLY_SILENT},
    {"-nofog", OPT_FLAG, &enable_fog, 0, nullptr, nullptr, nullptr, SECOND_IGNORE, "Turn fog off."},
    {"-fogcolor", OPT_FOGCOLOR, fogColor, 0, nullptr, nullptr, nullptr, SECOND_REAPPLY},
    {"-windowsz_x", OPT_INT, &WindowSizeX, 0, " Setting windowsz_x to %d\n", "ERROR: Missing windowsz_x value.",
     "ERROR: Bad windowsz_x '%s'.\n", SECOND_SKIP_VALUE},
    {"-windowsz_y", OPT_INT, &WindowSizeY, 0, " Setting windowsz_y to %d\n", "ERROR: Missing windowsz_y value.",
     "ERROR: Bad windowsz_y '%s'.\n", SECOND_SKIP_VALUE},
    {"-aspect_ratio", OPT_FLOAT, &AspectAngle, 0, " Setting Aspect Ratio to %g\n",
     "ERROR: Missing Aspect Ratio value.", "ERROR: Bad Aspect Ratio '%s'.\n", SECOND_SKIP_VALUE},
    {"-soc", OPT_SOCKET, nullptr, 0, nullptr, "ERROR: Missing socket number.", "ERROR: Bad socket number '%s'.\n",
     SECOND_REAPPLY},
    {"-speed", OPT_SPEED, &action_speed, 0, " Setting speed to %f\n", "ERROR: Missing Speed value.",
     "ERROR: Bad speed '%s'.\n", SECOND_SKIP_VALUE},
    {"-camera_speed", OPT_FLOAT, &camera_speed, 0, " Setting camera speed to %f\n",
     "ERROR: Missing Camera Speed value.", "ERROR: Bad speed '%s'.\n", SECOND_SKIP_VALUE},
    {"-rwfbd", OPT_FLAG, &rwfbd, 1, " Reading whole file before display.\n", nullptr, nullptr,
     SECOND_REAPPLY_SILENT},
    {"-flt", OPT_FLOAT, &FileLeadTime, 0, " Setting FileLeadTime to %f\n",
     "ERROR: Missing FileLeadTime (-flt) value.", "ERROR: Bad FileLeadTime (-flt) '%s'.\n", SECOND_SKIP_VALUE,
     "Read scripts xx seconds ahead. Default = 25."},
    {"-beam_y_offset", OPT_FLOAT, &beamoffset, 0, " Setting beamoffset to %f\n", "ERROR: Missing beamoffset value.",
     "ERROR: Bad beamoffset '%s'.\n", SECOND_SKIP_CHECKED, "Raise beam ends by xx."},
    {"-movie", OPT_FLAG, &makemovie, 1, nullptr, nullptr, nullptr, SECOND_REAPPLY_SILENT},
    {"-blend", OPT_FLAG, &BLEND, 1, " Setting BLEND\n", nullptr, nullptr, SECOND_REAPPLY,
     "Blend and smooth lines from the start."},
    {"-h", OPT_HELP, nullptr, 0, nullptr, nullptr, nullptr, SECOND_IGNORE},
    // Headless extensions.
    {"-offscreen", OPT_OFFSCREEN, nullptr, 0, nullptr, nullptr, nullptr, SECOND_IGNORE,
     "Draw offscreen: no display needed."},
    {"-frames", OPT_INT, &QZ_frame_limit, 0, " Setting frames to %d\n", "ERROR: Missing frames value.",
     "ERROR: Bad frames '%s'.\n", SECOND_SKIP_VALUE, "Quit after xx frames."},
    {"-soc_bind", OPT_ADDRESS, QZ_socket_bind_address, 0, " Setting socket address to %s\n",
     "ERROR: Missing socket address.", "ERROR: Bad socket address '%s'.\n", SECOND_SKIP_VALUE,
     "Socket address to listen on. Default = 127.0.0.1."},
    {"-fixed_period", OPT_FLOAT, &QZ_fixed_period, 0, " Setting fixed_period to %f\n",
     "ERROR: Missing fixed_period value.", "ERROR: Bad fixed_period '%s'.\n", SECOND_SKIP_VALUE,
     "Advance time by xx seconds per frame."},
    // Recording extensions.
    {"-video", OPT_PATH, QZ_video_path, 0, " Setting video to %s\n", "ERROR: Missing video file.",
     "ERROR: Bad video file '%s'.\n", SECOND_SKIP_VALUE, "Write the frames as a Y4M video (- : stdout)."},
    {"-record", OPT_PATH, QZ_record_path, 0, " Setting record to %s\n", "ERROR: Missing record file.",
     "ERROR: Bad record file '%s'.\n", SECOND_SKIP_VALUE, "Record the socket's script, timed, to a file."},
    {"-msaa", OPT_INT, &QZ_msaa_samples, 0, " Setting msaa to %d\n", "ERROR: Missing msaa value.",
     "ERROR: Bad msaa '%s'.\n", SECOND_SKIP_VALUE, "Anti-alias with xx samples per pixel."},
    {"-from", OPT_FLOAT, &QZ_from_time, 0, " Setting from to %f\n", "ERROR: Missing from value.",
     "ERROR: Bad from '%s'.\n", SECOND_SKIP_VALUE, "Draw nothing before time xx."},
    {"-max_fps", OPT_INT, &QZ_max_fps, 0, " Setting max_fps to %d\n", "ERROR: Missing max_fps value.",
     "ERROR: Bad max_fps '%s'.\n", SECOND_SKIP_VALUE, "Cap window frames at xx a second (0: no cap). Default = 60."},
    {"-gltf", OPT_PATH, QZ_gltf_path, 0, " Setting gltf to %s\n", "ERROR: Missing glTF file.",
     "ERROR: Bad glTF file '%s'.\n", SECOND_SKIP_VALUE, "Write the animated scene as a binary glTF file and quit."},
    // Time travel.
    {"-timeline", OPT_FLAG, &QZ_timeline_bar_shown, 1, nullptr, nullptr, nullptr, SECOND_IGNORE,
     "Show the timeline bar from the start."},
    {"-checkpoints", OPT_FLAG, &QZ_checkpoints, 1, nullptr, nullptr, nullptr, SECOND_IGNORE,
     "Keep checkpoints from the start, for quick seeks back."},
    // Cameras.
    {"-follow", OPT_FOLLOW, nullptr, 0, nullptr, "ERROR: Missing follow name.", "ERROR: Bad follow name '%s'.\n",
     SECOND_SKIP_VALUE, "Follow instance NAME with the camera (lookat)."},
    {"-grid", OPT_FLAG, &QZ_grid_shown, 1, nullptr, nullptr, nullptr, SECOND_IGNORE,
     "Show the ground grid and axes from the start."},
    // Live control.
    {"-keep_going", OPT_FLAG, &QZ_keep_going, 1, nullptr, nullptr, nullptr, SECOND_IGNORE,
     "Skip a script file's tag that has a fatal error and read on."},
};

const char *const option_summary[] = {
    "\nQZ3D Option Summary:",
    " -v xx\t\t : Set verbosity. Default = 0.",
    " -fogdensity xx\t : Set fog density.  Default = 0.0002.",
    " -fogoff\t : Turn fog off.",
    " -fogcolor r g b : Set fog color.",
    " -soc xx\t : Open socket connection.",
    " -rwfbd\t\t : Read whole file before display.",
    " -windowsz_x\t : Initial window width.",
    " -windowsz_y\t : Initial window heigth.",
    " -aspect_ratio\t : Aspect ratio.",
    " -movie\t\t : Capture movie images.",
    " -speed xx\t : Alter speed by time dilation factor xx.",
    " -camera_speed x : Alter camera auto-pan speed by x.",
    " -h\t\t : Show options.",
};

const OptionRow *find_option(const char *arg) {
  for (const OptionRow &row : option_table)
    if (strcmp(arg, row.text) == 0) return &row;
  return nullptr;
}

[[noreturn]] void fail_line(const char *line) {
  printf("%s\n", line);
  platform_exit(1);
}

[[noreturn]] void fail_value(const char *fmt, const char *value) {
  printf(fmt, value);
  platform_exit(1);
}

// The value after argv[*i], or the missing-value exit.
const char *take_value(int argc, char **argv, int *i, const char *missing) {
  if (*i + 1 >= argc) fail_line(missing);
  return argv[++*i];
}

// A number past an int is refused: the scan would wrap it into some other
// value (99999999999 into 1215752191).
int parse_int(const char *text, const char *bad_fmt) {
  int v = 0;
  if (!scan_int(text, &v) || strtoll(text, nullptr, 10) != v) fail_value(bad_fmt, text);
  return v;
}

// NaN and the infinities scan as numbers but are no usable setting; NaN
// would also slip past every "not positive" check.
float parse_float(const char *text, const char *bad_fmt) {
  float v = 0;
  if (!scan_float(text, &v) || !std::isfinite(v)) fail_value(bad_fmt, text);
  return v;
}

constexpr int highest_port = 65535;

// Port 0 would listen on a port the system picks and nobody is told.
int parse_port(const char *text, const char *bad_fmt) {
  int port = parse_int(text, bad_fmt);
  if (port < 1 || port > highest_port) fail_value(bad_fmt, text);
  return port;
}

// Values that only make sense when positive (frame limit, period, samples).
bool must_be_positive(const OptionRow &row) {
  return row.target == &QZ_frame_limit || row.target == &QZ_fixed_period || row.target == &QZ_msaa_samples;
}

// How many arguments after the option are its value.
int value_count(const OptionRow &row) {
  switch (row.kind) {
    case OPT_FOGCOLOR: return 3;
    case OPT_FLAG:
    case OPT_OFFSCREEN:
    case OPT_HELP: return 0;
    default: return 1;
  }
}

void apply_fogcolor(int argc, char **argv, int *i) {
  static const char *const missing[3] = {"ERROR: Missing fog color red.", "ERROR: Missing fog color grn.",
                                         "ERROR: Missing fog color blue."};
  static const char *const bad[3] = {"ERROR: Bad fog red value '%s'\n", "ERROR: Bad fog green value '%s'\n",
                                     "ERROR: Bad fog blue value '%s'\n"};
  for (int c = 0; c < 3; c++) fogColor[c] = parse_float(take_value(argc, argv, i, missing[c]), bad[c]);
}

void apply_speed(const OptionRow &row, const char *text) {
  float x = parse_float(text, row.bad_fmt);
  if (x <= 0) fail_value(row.bad_fmt, text);
  action_speed = float(1.0 / (double(x) + 1e-9));
  printf(row.set_fmt, x);
}

void apply_number(const OptionRow &row, const char *text) {
  if (row.kind == OPT_INT) {
    int v = parse_int(text, row.bad_fmt);
    if (must_be_positive(row) && v <= 0) fail_value(row.bad_fmt, text);
    *static_cast<int *>(row.target) = v;
    printf(row.set_fmt, v);
  } else {
    float v = parse_float(text, row.bad_fmt);
    if (must_be_positive(row) && v <= 0) fail_value(row.bad_fmt, text);
    *static_cast<float *>(row.target) = v;
    printf(row.set_fmt, double(v));
  }
}

void apply_address(const OptionRow &row, const char *text) {
  in_addr parsed;
  if (inet_pton(AF_INET, text, &parsed) != 1) fail_value(row.bad_fmt, text);
  snprintf(QZ_socket_bind_address, sizeof QZ_socket_bind_address, "%s", text);
  printf(row.set_fmt, text);
}

// The name is kept whole or refused: a cut one would write some other file.
void apply_path(const OptionRow &row, const char *text) {
  if (strlen(text) >= QZ_PATH_SIZE || text[0] == 0) fail_value(row.bad_fmt, text);
  snprintf(static_cast<char *>(row.target), QZ_PATH_SIZE, "%s", text);
  printf(row.set_fmt, text);
}

// The instance is waited for: no script has been read yet.
void apply_follow(const OptionRow &row, const char *text) {
  if (text[0] == 0) fail_value(row.bad_fmt, text);
  QZ_follow_start(text, FollowMode::lookat);
}

void apply_flag(const OptionRow &row, bool with_message) {
  *static_cast<int *>(row.target) = row.flag_value;
  if (with_message && row.set_fmt) printf("%s", row.set_fmt);
}

// The summary line that describes the option, if any: " -v xx", " -fogoff\t".
bool in_summary(const OptionRow &row) {
  size_t n = strlen(row.text);
  for (const char *line : option_summary)
    if (line[0] == ' ' && strncmp(line + 1, row.text, n) == 0 && (line[n + 1] == ' ' || line[n + 1] == '\t'))
      return true;
  return false;
}

const char *value_placeholder(const OptionRow &row) {
  switch (row.kind) {
    case OPT_FOGCOLOR: return " r g b";
    case OPT_ADDRESS: return " a.b.c.d";
    case OPT_PATH: return " file";
    case OPT_FOLLOW: return " NAME";
    default: return value_count(row) ? " xx" : "";
  }
}

// One line in the summary's layout: the option and its value, padded with
// tabs to the colon's column, then what it does (when the row says).
void print_option_line(const OptionRow &row) {
  std::string head = std::string(" ") + row.text + value_placeholder(row);
  if (!row.help) {
    printf("%s\n", head.c_str());
    return;
  }
  const char *pad = head.size() < 8 ? "\t\t" : head.size() < 16 ? "\t" : "";
  printf("%s%s : %s\n", head.c_str(), pad, row.help);
}

// The summary's own lines, then every option it leaves out.
void print_summary() {
  for (const char *line : option_summary) printf("%s\n", line);
  for (const OptionRow &row : option_table)
    if (!in_summary(row)) print_option_line(row);
}

// One option of the first pass: applied with its messages.
void first_pass_option(const OptionRow &row, int argc, char **argv, int *i, int *port) {
  switch (row.kind) {
    case OPT_INT:
    case OPT_FLOAT: apply_number(row, take_value(argc, argv, i, row.missing)); break;
    case OPT_SPEED: apply_speed(row, take_value(argc, argv, i, row.missing)); break;
    case OPT_FOGCOLOR: apply_fogcolor(argc, argv, i); break;
    case OPT_SOCKET: *port = parse_port(take_value(argc, argv, i, row.missing), row.bad_fmt); break;
    case OPT_FLAG: apply_flag(row, true); break;
    case OPT_OFFSCREEN: platform_use_offscreen(true); break;
    case OPT_ADDRESS: apply_address(row, take_value(argc, argv, i, row.missing)); break;
    case OPT_PATH: apply_path(row, take_value(argc, argv, i, row.missing)); break;
    case OPT_FOLLOW: apply_follow(row, take_value(argc, argv, i, row.missing)); break;
    case OPT_HELP: print_summary(); break;
  }
}

void register_socket(int argc, char **argv, int *i, const OptionRow &row, int *port) {
  *port = parse_port(take_value(argc, argv, i, row.missing), row.bad_fmt);
  printf("qz3d: Socket = %d\n", *port);
  soclist = new_socket_stream(*port);
  register_startup_socket(soclist);
}

// One option of the second pass, which registers the socket and repeats a few settings.
void second_pass_option(const OptionRow &row, int argc, char **argv, int *i, int *port) {
  switch (row.second) {
    case SECOND_SKIP_CHECKED: take_value(argc, argv, i, row.missing); break;
    case SECOND_SKIP_VALUE:
      if (*i + 1 < argc) ++*i;
      break;
    case SECOND_REAPPLY:
      if (row.kind == OPT_SOCKET) {
        register_socket(argc, argv, i, row, port);
      } else {
        first_pass_option(row, argc, argv, i, port);
      }
      break;
    case SECOND_REAPPLY_SILENT: apply_flag(row, false); break;
    case SECOND_IGNORE: break;
  }
}

}  // namespace

int QZ_options_first_pass(int argc, char **argv) {
  int port = 0;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '-') continue;
    const OptionRow *row = find_option(argv[i]);
    if (row) {
      first_pass_option(*row, argc, argv, &i, &port);
    } else {
      printf("Unknown option '%s'\n", argv[i]);
    }
  }
  return port;
}

void QZ_options_second_pass(int argc, char **argv) {
  int port = 0;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '-') {
      files_read++;
      register_startup_script(argv[i]);
      continue;
    }
    const OptionRow *row = find_option(argv[i]);
    if (row) second_pass_option(*row, argc, argv, &i, &port);
  }
}

bool QZ_options_video_to_stdout(int argc, char **argv) {
  bool to_stdout = false;
  for (int i = 1; i < argc; i++) {
    const OptionRow *row = argv[i][0] == '-' ? find_option(argv[i]) : nullptr;
    if (!row) continue;
    if (row->target == QZ_video_path && i + 1 < argc) to_stdout = strcmp(argv[i + 1], "-") == 0;
    i += value_count(*row);
  }
  return to_stdout;
}
