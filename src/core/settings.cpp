// The viewer's settings, clock and camera with their initial values.
#include "core/settings.h"

#include <cstdio>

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
char QZ_video_path[4096] = "";
int QZ_msaa_samples = 0;
float QZ_from_time = 0;
int QZ_max_fps = 60;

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

CameraRecord CameraPosition = {};
float ViewAngle = 0;
float RotationDirection = 1.0f;
int CameraLenseChanged = 0;

DisplayVars displayvars = {};
int QZ_frame_cap = 0;
double QZ_frame_due_ms = 0;

int X(int) { return 1; }

static void set3(float *v, float a, float b, float c) {
  v[0] = a, v[1] = b, v[2] = c;
}

// Same values as the definitions above.
void settings_reset() {
  QZverbose = 0;
  makemovie = 0;
  rwfbd = 0;
  files_read = 0;
  BLEND = 0;
  WindowSizeX = 800, WindowSizeY = 500;
  AspectAngle = 1.0f;
  FileLeadTime = 25.0f;
  beamoffset = 0.0f;
  action_speed = 1.0f;
  camera_speed = 1.0f;
  time_rate = 1.0f;
  enable_fog = 1;
  fog_density = 0.0002f;
  set3(fogColor, 0.3f, 0.3f, 0.5f);
  fogColor[3] = 1.0f;
  set3(clrcolor, 0.3f, 0.3f, 0.6f);
  bgnfg_state = 1;
  set3(QZ_Origin, 0, 0, 0);
  QZ_Xoffset = 0, QZ_Yoffset = 0;
  QZ_Tdisp_offset = 0.0f, QZ_Tdisp_limit = 9e9f;
  frame_rate = 60.0f;
  frame_period = 0.03f;
  QZ_frame_limit = 0;
  QZ_fixed_period = 0;
  QZ_frames_drawn = 0;
  QZ_video_path[0] = 0;
  QZ_msaa_samples = 0;
  QZ_from_time = 0;
  QZ_seek_request = -1;
  QZ_clock_paused = 0;
  set_resimulating(0);
  if (null_output) fclose(null_output);
  null_output = nullptr;
  QZ_max_fps = 60;
  Tnow = 0;
  CameraPosition = {};
  ViewAngle = 0;
  RotationDirection = 1.0f;
  CameraLenseChanged = 0;
  displayvars = {};
  QZ_frame_cap = 0;
  QZ_frame_due_ms = 0;
}
