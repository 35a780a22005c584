// The viewer's settings, simulation clock, camera and frame statistics: the
// floor every subsystem stands on. Command-line options and setting tags write
// them; every layer above reads them. Uses nothing else of the viewer's.
#pragma once

// ---- Settings: compiled-in defaults, set by the command line (some by tags or keys too) ----
extern const float QZ_version;   // printed in the banner
extern int QZverbose;            // -v: diagnostics print above per-message thresholds
extern int makemovie;            // -movie: capture every frame
extern int rwfbd;                // -rwfbd: read each script whole before display
extern int files_read;           // script files named on the command line
extern int BLEND;                // -blend: alpha blending from the start
extern int WindowSizeX, WindowSizeY;  // client size; updated on every resize
extern float AspectAngle;        // -aspect_ratio: factor on width/height
extern float FileLeadTime;       // -flt: how far ahead of Tnow scripts are read
extern float beamoffset;         // -beam_y_offset, beam_offset tag
extern float action_speed;       // -speed x stores 1/(x+1e-9)
extern float camera_speed;       // -camera_speed, keys
extern float time_rate;          // simulation time per wall time (keys)
extern int enable_fog;           // -fogoff, -nofog
extern float fog_density;        // -fogdensity
extern float fogColor[4];        // -fogcolor r g b
extern float clrcolor[3];        // background colour (bgcolor tag)
extern int bgnfg_state;          // pass given to new instances: 1 scene, 0 overlay
extern float QZ_Origin[3];       // set_origin tag
extern float QZ_Xoffset, QZ_Yoffset;             // stroke-font offsets
extern float QZ_Tdisp_offset, QZ_Tdisp_limit;    // time-display clamp and offset
extern float frame_rate;         // measured frames per second
extern float frame_period;       // simulation seconds advanced per frame
extern const float black[4];
extern const int QZdoubleBuffer;

// Headless extensions: the offscreen driver, a frame limit and a fixed period.
extern int QZ_frame_limit;        // -frames N: exit(0) after N frames; 0 = no limit
extern float QZ_fixed_period;     // -fixed_period X: frame_period held at X; 0 = estimate
extern int QZ_frames_drawn;       // frames drawn so far; -frames counts these
// Recording extensions.
constexpr int QZ_PATH_SIZE = 4096;  // file names given by options, with their 0
extern char QZ_video_path[QZ_PATH_SIZE];   // -video FILE: every frame as a YUV4MPEG2 stream; "-" = stdout; "" = none
extern char QZ_record_path[QZ_PATH_SIZE];  // -record FILE: the socket's script, timed, as a replayable script; "" = none
extern int QZ_msaa_samples;       // -msaa N: multisample anti-aliasing; 0 = none
extern float QZ_from_time;        // -from T: frames before Tnow reaches T are simulated, not drawn
// Frame pacing of window runs.
extern int QZ_max_fps;            // -max_fps N: frame cap where the display's refresh cannot pace; 0 = unpaced
// Error recovery.
extern int QZ_keep_going;         // -keep_going: a fatal error in a script file skips its tag instead of ending

// ---- Simulation clock: advanced only by the frame driver ----
extern double Tnow;

// ---- Time travel: requests the frame driver acts on at its next frame ----
extern double QZ_seek_request;   // simulation time asked for by a key or the bar; < 0: none
extern int QZ_clock_paused;      // the pause key: Tnow holds still (freeze is separate)
extern int QZ_resimulating;      // script already read once is being read again: say nothing twice
// Sets QZ_resimulating; while it is 1 standard output goes nowhere, so that
// every message of a stretch already played stays unsaid.
void set_resimulating(int on);
// Called with every complete line the console prints (without its line
// feed) while QZ_resimulating is 0; the console itself prints as before.
// Null stops listening. The listener must not print.
using ConsoleListener = void (*)(const char *line);
void set_console_listener(ConsoleListener listener);

// ---- Camera ----
struct CameraRecord {
  float cx, cy, cz;  // eye
  float px, py, pz;  // aim point
  int moved;         // set by whoever changes eye or aim; the frame reloads the view
  float fov;         // vertical field of view, degrees
  float minZ;        // near clipping distance
  float maxZ;        // far clipping distance
};
extern CameraRecord CameraPosition;
extern float ViewAngle;           // azimuth (radians) of automatic pan and tour
extern float RotationDirection;   // +1 or -1
extern int CameraLenseChanged;    // projection must be reloaded before the next scene pass

// ---- Wall-clock frame statistics ----
struct DisplayVars {
  int start;        // wall-clock second at which the current epoch began
  int now;          // wall clock at the end of the last frame
  int fperiod;      // whole seconds elapsed in the current epoch
  int frame_count;  // frames drawn since start-up
  int frame_epic;   // frames drawn in the current epoch
};
extern DisplayVars displayvars;
// Frame pacing, chosen at start-up: drawn frames are held to QZ_frame_cap a
// second (0: not held); QZ_frame_due_ms is when the next one may end.
extern int QZ_frame_cap;
extern double QZ_frame_due_ms;

// ---- The dispatch table's handler switch ----
// The tag-handler switch of the dispatch table: always 1.
int X(int handler);

// ---- Reset ----
// Every variable declared here back to its initial value.
void settings_reset();
