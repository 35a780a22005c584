// Application shell: start-up, options, the main loop and its message pump,
// the frame driver, seeking with its checkpoints, the glTF export, and the reset of the whole
// viewer. The settings, clock and camera it drives are core/'s. Uses every
// other folder.
#pragma once

#include <functional>
#include <memory>

#include "core/settings.h"

struct InputStream;

// ---- Entry points ----
int QZ_Init(int argc, char **argv);
void DisplayFunct();              // one frame
int QZ_FrameUpdate();             // one frame, then one drain of the messages
void QZ_PumpMessages();           // the main loop's drain of the window's messages

// ---- Resets: every process-wide variable back to its initial value ----
// Each subsystem's reset restores its own variables and frees what they own;
// reset_viewer() runs them all, scene before input before the window, so that
// a test program or a fuzzer can run many scenes in one process.
void app_reset();
void pump_reset();  // both pumps forget their key-down flag
void reset_viewer();
// reset_viewer() but the platform's: the window and its context stay open,
// with whatever lists and textures the caller has not deleted.
void reset_all_but_platform();

// ---- Command-line options (options.cpp) ----
// The two passes over the arguments: the first applies and reports every
// setting and returns the -soc port (0 when none); the second registers the
// script sources in command-line order.
int QZ_options_first_pass(int argc, char **argv);
void QZ_options_second_pass(int argc, char **argv);
// True when the last -video of the arguments names standard output; looked at
// before the banner, which must then already go to standard error.
bool QZ_options_video_to_stdout(int argc, char **argv);

// ---- Frame driver (frame.cpp) ----
// 1 while the motions have been stepped to the current Tnow by a frame that
// held the clock (paused): later frames at the same time do not step them on.
extern int QZ_motions_at_tnow;
void frame_reset();
// One frame simulated and not shown, whose clock step is period. The frame
// whose step reaches target is drawn unseen, so that the frame shown next
// starts from the GL state a frame drawn at this time leaves.
void simulate_frame(float period, double target);
// One frame simulated and never drawn, for an export: at_motions runs once
// the motions stand where a drawn frame would show them.
void simulate_unseen_frame(float period, const std::function<void()> &at_motions);
// Tnow has reached t, or lies within a hundredth of a frame short of it: the
// clock sums single-precision periods and lands a hair short of round times.
bool clock_reached(double t);

// ---- Seeking (seek.cpp) ----
// A seek to T brings the scene to the state a run from 0 with the same frame
// periods has at the first frame that reaches T. Back: the script's state is
// put back as it was before the first script was read (what the user set by
// hand stays), the scene's files and the socket's record are read again from
// their start and frames are simulated without drawing; forward: frames are
// simulated on from now, never past a live session's edge.
// What the first playing of a stretch said is not said again.

// Start-up: the state a seek back returns to, taken before the first script
// is read, and the script sources in command-line order.
void take_start_state();
void register_startup_script(const char *name);
void register_startup_socket(InputStream *socket);
// The frame's ends: between them only the message pump runs, so what
// changed in between is the user's doing.
void note_hand_changes();
void remember_frame_end();
// Acts on QZ_seek_request, if any, before the frame's motions; true when
// there was one.
bool act_on_seek_request();
// At the end of a frame that shows the past of a live session: the live
// session's clock plays on, what the socket delivers is recorded at that
// clock, and once the time shown has reached it (and the record has been
// read up) the socket is read live again.
void follow_live_edge();
// Records the clock step just taken, for the seeks back that replay it.
void log_frame_period();
// The stages of a frame whose messages a stretch played before has said.
enum SeekStage { SEEK_MOTIONS, SEEK_REALIZATION };
// Sets QZ_resimulating for the stage at the current Tnow.
void quiet_where_played(SeekStage stage);
void seek_reset();
// What a seek back puts back besides the scene's records: the values the
// setting tags write, the scripted camera with its flights, and the drawing
// state. Clock steps logged so far.
struct ScriptedState;
std::shared_ptr<const ScriptedState> scripted_state();
void put_back_scripted_state(const ScriptedState &s);
long frames_logged();

// ---- glTF export (gltf.cpp) ----
// -gltf FILE: the scene is simulated from -from for -frames frames (else
// until the script has nothing more to do) and written as one binary glTF
// file instead of being shown.
extern char QZ_gltf_path[QZ_PATH_SIZE];
// The export's clock step where -fixed_period gives none.
constexpr float QZ_GLTF_PERIOD = 0.04f;
// Keys are left out where the motion between their neighbours deviates from
// the straight (or, for turns, the spherical) way by at most this fraction
// of the object's size (for turns: this many radians).
constexpr float QZ_GLTF_TOLERANCE = 0.01f;
// Runs the export and ends the program: 0 when the file was written.
[[noreturn]] void QZ_export_gltf();
void gltf_reset();

// ---- Checkpoints (checkpoint.cpp) ----
// 1 once -checkpoints asked for them or the user has sought: copies of the
// scene's moment are then kept as the clock advances.
extern int QZ_checkpoints;
// Simulation work (motions, realization and reading) between checkpoints, in
// the milliseconds the frame driver counts for it (fixed costs per motion,
// event, tag and list, so that load moves no checkpoint): a seek back
// simulates about this much again at most, and a copy costs a small share
// of it. Further back in a long run they are further apart.
constexpr double QZ_CHECKPOINT_WORK_MS = 6;
extern double QZ_checkpoint_work_ms;
// At the end of a frame's motions, realization and reading, counted as
// work_ms: a checkpoint once enough such work has been done since the last
// one was due.
void checkpoint_frame_end(double work_ms);
// Drops the checkpoints whose clock reaches t and restores the latest one
// left; returns the clock steps it had played, or -1 when there is none to
// restore (the scene is then to be read again from 0).
long restore_checkpoint_before(double t);
// How many checkpoints are kept now, and the bytes they hold: the room of
// their records, vectors and long names (the few hundred bytes of each one's
// scripted state left out).
size_t checkpoints_kept();
size_t checkpoint_bytes();
// The same bytes by what they keep: the older checkpoints' instances, queued
// and moving records, the newest checkpoint's three together, and the rest.
struct CheckpointBytes {
  size_t instances = 0, queued = 0, moving = 0, newest = 0, rest = 0;
};
CheckpointBytes checkpoint_bytes_by_part();
void checkpoint_reset();
