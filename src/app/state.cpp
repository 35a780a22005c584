// The viewer's settings, clock and camera with their initial values.
#include "app/app.h"

// Gives the globals shared across the program their starting values, some of which QZ_Init
// replaces during start-up, such as ViewAngle.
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
// Above zero, start-up copies it to frame_period and derives frame_rate, so 0.04 gives about 25;
// otherwise start-up waits for a new clock second.
float QZ_fixed_period = 0;

double Tnow = 0;

CameraRecord CameraPosition = {};
// Zero holds only until QZ_Init sets 3.14159.
float ViewAngle = 0;
float RotationDirection = 1.0f;
int CameraLenseChanged = 0;

DisplayVars displayvars = {};

int X(int) { return 1; }
