// Application shell: start-up, options, the main loop and its message pump,
// the frame driver, and the reset of the whole viewer. The settings, clock and
// camera it drives are core/'s. Uses every other folder.
#pragma once

#include "core/settings.h"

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
