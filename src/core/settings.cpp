// The viewer's settings, clock and camera with their initial values.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/settings.h"

const float QZ_version = 1.98f;
int QZverbose = 0;
int makemovie = 0;
int rwfbd = 0;
int files_read = 0;
int BLEND = 0;
int WindowSizeX = 800, WindowSizeY = 500;
float AspectAngle = 1.0f;
float FileLeadTime = 25.0f;
float beamoffset = 0.0f;
float action_speed = 1.0f;
float camera_speed = 1.0f;
float time_rate = 1.0f;
int enable_fog = 1;
float fog_density = 0.0002f;
float fogColor[4] = {0.3f, 0.3f, 0.5f, 1.0f};
float clrcolor[3] = {0.3f, 0.3f, 0.6f};
int bgnfg_state = 1;
float QZ_Origin[3] = {0, 0, 0};
float QZ_Xoffset = 0, QZ_Yoffset = 0;
float QZ_Tdisp_offset = 0.0f, QZ_Tdisp_limit = 9e9f;
float frame_rate = 60.0f;
float frame_period = 0.03f;
const float black[4] = {0, 0, 0, 1};
const int QZdoubleBuffer = 1;

int QZ_frame_limit = 0;
float QZ_fixed_period = 0;
int QZ_frames_drawn = 0;
char QZ_video_path[QZ_PATH_SIZE] = "";
char QZ_record_path[QZ_PATH_SIZE] = "";
int QZ_msaa_samples = 0;
float QZ_from_time = 0;
int QZ_max_fps = 60;
int QZ_keep_going = 0;

double Tnow = 0;
double QZ_seek_request = -1;
int QZ_clock_paused = 0;
int QZ_resimulating = 0;
// The console while QZ_resimulating has it pointed at the null device.
static FILE *console_while_quiet = nullptr;
static FILE *null_output = nullptr;

// The console follows the flag as it is set here, whatever else wrote the
// flag itself in between.
void set_resimulating(int on) {
  QZ_resimulating = on;
  if ((on != 0) == (console_while_quiet != nullptr)) return;
  fflush(stdout);
  if (on) {
    if (!null_output) null_output = fopen("/dev/null", "w");
    if (!null_output) return;  // nowhere to send them: the messages are printed
    console_while_quiet = stdout;
    stdout = null_output;
  } else if (console_while_quiet) {
    stdout = console_while_quiet;
    console_while_quiet = nullptr;
  }
}

// ---- Console listener ----
// While a listener is set, the console is a stream of our own in front of the
// real one: each write passes on to the real console at once (which buffers
// as it always did) and complete lines go to the listener too. The null
// device of a quiet stretch is never in front of it, so what is unsaid is
// not heard either.
namespace {

struct ConsoleTee {
  FILE *stream = nullptr;  // in stdout's place (or console_while_quiet's while quiet)
  FILE *console = nullptr;  // the real console behind it
  ConsoleListener listener = nullptr;
  std::string line;  // the line being printed
};
ConsoleTee tee;

ssize_t tee_write(void *, const char *bytes, size_t size) {
  fwrite(bytes, 1, size, tee.console);
  for (size_t i = 0; i < size; i++) {
    if (bytes[i] != '\n') {
      tee.line += bytes[i];
      continue;
    }
    if (tee.listener) tee.listener(tee.line.c_str());
    tee.line.clear();
  }
  return ssize_t(size);
}

// The slot that holds the real console: stdout, or its keeper while quiet.
FILE *&console_slot() { return console_while_quiet ? console_while_quiet : stdout; }

}  // namespace

void set_console_listener(ConsoleListener listener) {
  fflush(stdout);
  tee.listener = listener;
  if (listener && !tee.stream) {
    tee.stream = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, tee_write, nullptr, nullptr});
    if (!tee.stream) return;
    setvbuf(tee.stream, nullptr, _IONBF, 0);
    tee.console = console_slot();
    console_slot() = tee.stream;
  } else if (!listener && tee.stream) {
    if (console_slot() == tee.stream) console_slot() = tee.console;
    fclose(tee.stream);
    tee = ConsoleTee();
  }
}

CameraRecord CameraPosition = {};
float ViewAngle = 0;
float RotationDirection = 1.0f;
int CameraLenseChanged = 0;

DisplayVars displayvars = {};
int QZ_frame_cap = 0;
double QZ_frame_due_ms = 0;

int X(int) { return 1; }

namespace {

// A variable that settings_reset puts back: where it lies and how long it is.
struct Setting {
  void *at;
  size_t size;
};

template <class T>
constexpr Setting setting(T &v) {
  static_assert(std::is_trivially_copyable_v<T>);
  return {&v, sizeof v};
}

// Every variable defined above but the constants.
constexpr Setting kSettings[] = {
    setting(QZverbose), setting(makemovie), setting(rwfbd), setting(files_read), setting(BLEND),
    setting(WindowSizeX), setting(WindowSizeY),
    setting(AspectAngle), setting(FileLeadTime), setting(beamoffset), setting(action_speed),
    setting(camera_speed), setting(time_rate),
    setting(enable_fog), setting(fog_density), setting(fogColor), setting(clrcolor), setting(bgnfg_state),
    setting(QZ_Origin),
    setting(QZ_Xoffset), setting(QZ_Yoffset), setting(QZ_Tdisp_offset), setting(QZ_Tdisp_limit),
    setting(frame_rate), setting(frame_period),
    setting(QZ_frame_limit), setting(QZ_fixed_period), setting(QZ_frames_drawn), setting(QZ_video_path),
    setting(QZ_record_path),
    setting(QZ_msaa_samples), setting(QZ_from_time), setting(QZ_max_fps), setting(QZ_keep_going),
    setting(Tnow), setting(QZ_seek_request), setting(QZ_clock_paused), setting(QZ_resimulating),
    setting(CameraPosition), setting(ViewAngle), setting(RotationDirection), setting(CameraLenseChanged),
    setting(displayvars), setting(QZ_frame_cap), setting(QZ_frame_due_ms),
};

// Their bytes as the definitions above give them, copied before main runs, so
// that each start value is written once.
std::vector<unsigned char> start_copy() {
  std::vector<unsigned char> bytes;
  for (const Setting &s : kSettings) {
    const auto *from = static_cast<const unsigned char *>(s.at);
    bytes.insert(bytes.end(), from, from + s.size);
  }
  return bytes;
}

const std::vector<unsigned char> kStartValues = start_copy();

}  // namespace

void settings_reset() {
  set_resimulating(0);
  set_console_listener(nullptr);  // the console back before the flag's bytes are
  if (null_output) fclose(null_output);
  null_output = nullptr;
  const unsigned char *from = kStartValues.data();
  for (const Setting &s : kSettings) {
    memcpy(s.at, from, s.size);
    from += s.size;
  }
}
