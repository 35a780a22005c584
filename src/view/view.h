// Interactive viewing: keyboard commands and viewing modes, the automatic
// camera flights, the following camera and fitting, mouse camera control,
// object picking, and the time-travel keys with the timeline bar's mouse.
// Uses core, platform, input (picks sent to the socket peer), capture (the
// snap key), scene and timeline.
#pragma once

#include <memory>
#include <vector>

struct ObjectInstance;

// ---- Viewing-mode flags ----
extern int MoveMode;          // keyboard and mouse mode 0..10; start-up sets 4
extern int meta_mode;         // keys select lens settings
extern int autopan;
extern int autozoom;
extern int autozoomphase;
extern int autotour;
extern int freeze_mode;       // object motions frozen
extern int IdentifyObjects;   // a click identifies the object under the cursor
extern int showcameracoords;
extern int showkey;
extern int CloseUpState;

// ---- Mouse state, filled by the message pump ----
extern int MouseButtonState[3];   // index 1: left button down
extern int MouselastX, MouselastY;
extern int MouseDx, MouseDy;

// Every mode flag and the mouse state back to their start-up values.
void view_reset();

// ---- Keyboard help and close-up clipping (modes.cpp) ----
void showmenu();
void CloseUpMode(int on);

// ---- Automatic camera flights (flights.cpp) ----
// One frame's step of every automatic flight that is switched on (pan, tour,
// zoom, in that order), then the following camera's.
void QZ_Run_Camera_Flights();

// ---- Keyboard and mouse commands (called by the message pump) ----
void handle_key_input(unsigned code);
void handle_mouse_input(int dx, int dy);
void vpt_handle_mouse_click(int button, int x, int y);

// ---- Timeline bar and time-travel keys ----
// The keys and the bar only ask: they leave a time in QZ_seek_request and hold
// the clock through QZ_clock_paused (core/), which the frame driver acts on.
extern int QZ_timeline_bar_shown;  // the bar across the bottom; a key or -timeline shows it
extern int QZ_time_entry_open;     // a typed go-to-time is being entered
extern char QZ_time_entry[16];     // its digits so far
// The furthest time the clock has shown on first playing; "go to the live
// edge" returns there.
extern double QZ_live_edge;
// The bar in window pixels: a strip of QZ_BAR_HEIGHT rows at the bottom, its
// time axis from QZ_BAR_MARGIN to the width less QZ_BAR_MARGIN.
constexpr int QZ_BAR_HEIGHT = 24;
constexpr int QZ_BAR_MARGIN = 6;
// The time at the bar's right end: the latest start read, or once every
// script has been read the latest end; never short of the clock or the live edge.
double QZ_bar_span();
// Whether every script has been read to its end.
bool QZ_bar_script_read_whole();
// The pixel column of time t on a bar of window width w, and the time under column x.
int QZ_bar_x_of_time(double t, int w);
double QZ_bar_time_at(int x, int w);
// Once per drawn frame: the live edge follows the clock.
void QZ_bar_note_frame();
// The time-travel keys; false for a code they do not use.
bool QZ_time_travel_key(unsigned code);
// A key while a go-to-time is being typed: digits, ".", Backspace, Enter, Escape.
void QZ_time_entry_key(unsigned code);
void QZ_time_travel_help();  // printed after the "h" help
// A left press on the shown bar starts a scrub and is the bar's alone (true);
// drag steps and the release then go to the bar too.
bool QZ_bar_press(int x, int y);
extern int QZ_bar_dragging;
void QZ_bar_drag(int dx);
void vpt_handle_mouse_release(int x, int y);
void time_travel_reset();  // view_reset calls it

// ---- Object picking ----
// A click at window pixel (x, y) of a width by height window (origin top left)
// selects the opaque instance in the clicked direction, if any is close
// enough: it is drawn enlarged for a few frames, its name is printed, and a
// socket peer is sent "<SelectedObject name=... x=... y=... z=... />".
void QZ_SelectObject(int x, int y, int width, int height);

// A name held on the heap: a reset leaves none of its bytes in the record.
using HeldName = std::unique_ptr<char[]>;
// The instance the last click picked (null before any), for the follow key.
extern HeldName QZ_picked_name;
void QZ_note_picked(const char *name);

// ---- Following, fitting, grid and axes (follow.cpp) ----
// A followed instance is looked for by name each frame after the motions, at
// the position drawing uses: lookat aims the camera at it, chase also moves
// the camera with it, orbit also turns the camera about it as the automatic
// pan turns about the origin. Until it is first seen in the scene the camera
// waits; once it has left the scene following ends.
enum class FollowMode { lookat, chase, orbit };
struct FollowState {
  bool active = false;
  HeldName name;
  FollowMode mode = FollowMode::lookat;
  bool seen = false;      // it has been in the scene since following began
  bool anchored = false;  // last_at holds its position at the last step
  float last_at[3] = {0, 0, 0};
};
extern FollowState QZ_follow;
extern int QZ_grid_shown;  // the ground grid and the axis triad; -grid, x and ctl_grid switch it
void follow_reset();       // view_reset calls it

const char *follow_mode_name(FollowMode mode);
// False for a word that names no mode.
bool follow_mode_named(const char *word, FollowMode *mode);
// Starts following name in mode (the flights stop), with one line saying so.
void QZ_follow_start(const char *name, FollowMode mode);
// Ends following, if on, with "Stopped following NAME."
void QZ_follow_stop();
// One frame's step of the following camera.
void QZ_follow_step();
// A seek back has put the scene back and replays it from there: from its
// start (the scripts read again) the followed instance is waited for again,
// as at start-up; from a copy of a later moment, following carries on from
// where the instance stands in it.
void QZ_follow_rewind(bool from_copy);
// Moves the camera back along its view direction until every instance given
// lies inside the view (all in the scene when none given), aiming at their
// middle; the far limit grows when it would cut them. False when there are none.
bool QZ_fit_view(const std::vector<const ObjectInstance *> &instances);
// The k key: follows the picked instance in lookat, or when it is followed
// already, in the next mode (lookat, chase, orbit, lookat, ...).
void QZ_follow_picked();
void QZ_set_grid(int on);
// The camera keys' help, printed after the time-travel help.
void QZ_camera_keys_help();
