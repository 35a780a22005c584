// The window-system contract of the viewer: one window with a double-buffered
// OpenGL context, its message queue, buffer swap, a warning box and the wall
// clock. platform_sdl.cpp implements it on SDL2; headless runs use SDL's
// offscreen driver through the same code. Uses nothing else of the viewer's.
#pragma once

#include <ctime>

// Message kinds the pump understands. Codes: arrow keys are 37 (left) to 40
// (down) on KeyDown; every other key reaches the viewer as its character code
// on Char.
enum PlatformMessageKind {
  PM_NONE = 0,
  PM_SIZE,        // x = new client width, y = new client height
  PM_CLOSE,
  PM_KEYDOWN,     // code = key code
  PM_KEYUP,       // code = key code
  PM_CHAR,        // code = character code
  PM_MOUSEMOVE,   // x, y = pointer position in window pixels
  PM_BUTTONDOWN,  // left button; x, y as for PM_MOUSEMOVE
  PM_BUTTONUP,
};

struct PlatformMessage {
  PlatformMessageKind kind = PM_NONE;
  unsigned code = 0;
  int x = 0;
  int y = 0;
};

// Why opening the window failed; each maps to one message-box text.
enum PlatformOpenResult {
  PO_OK = 0,
  PO_REGISTER_CLASS,
  PO_CREATE_WINDOW,
  PO_DEVICE_CONTEXT,
  PO_CHOOSE_FORMAT,
  PO_SET_FORMAT,
  PO_CREATE_CONTEXT,
  PO_MAKE_CURRENT,
};

// Select SDL's offscreen video driver (no display needed); call before opening.
void platform_use_offscreen(bool on);

// Opens the window with a client area of width by height pixels and makes a
// double-buffered RGBA context (24 colour bits, 16 depth bits, compatibility
// profile) current. With samples > 0 it asks for a multisampled one first and
// falls back to a plain one when that is refused. Without a display (SDL
// finds no video driver, or only one that shows nothing) and with neither
// -offscreen nor SDL_VIDEODRIVER asking for such a driver, it prints "no
// display: use -offscreen" and ends the program with status 1.
PlatformOpenResult platform_open_window(int width, int height, const char *title, int samples = 0);
// Samples per pixel of the open window's framebuffer; 0 without multisampling.
int platform_window_samples();
// Closes the open window with its context; platform_open_window may open another.
void platform_close_window();
// Whether the current context offers the named OpenGL extension, and the
// address of one of its entry points (null when the driver has none).
bool platform_gl_extension(const char *name);
void *platform_gl_proc(const char *name);
void platform_window_client_size(int *width, int *height);
const char *platform_window_title();

// Takes the next waiting message without blocking; false when none is left.
bool platform_poll_message(PlatformMessage *msg);
// Queues a message ahead of the window system's own (tests, synthetic input).
void platform_post_message(const PlatformMessage &msg);
// The character message that a key-down produces for keys that type no text
// (Escape, Return, Backspace, Tab); text keys arrive as characters on their own.
void platform_translate_message(const PlatformMessage &msg);

void platform_swap_buffers();
// Asks the open window's swaps to wait for interval display refreshes (0: not
// at all); false when the driver cannot do it.
bool platform_set_swap_interval(int interval);
// True when windows are drawn by SDL's offscreen driver (headless runs).
bool platform_offscreen();

// Closes the window with its context (and everything compiled in it) and
// forgets posted messages, the offscreen choice and a replaced clock, ticks
// and sleep.
void platform_reset();

// True once the user has asked the viewer to end: SIGINT, SIGTERM or the
// window's close, which the window system turns into a quit message. Waits
// that cannot return to the message pump ask this. False without a window.
bool platform_quit_requested();

// Modal warning box; the text is also printed on standard output so that a run
// without a display still tells the user.
void platform_message_box(const char *caption, const char *text);

// Every end of the program goes through here: standard output is flushed,
// then the process exits with status. A harness that runs many scripts in one
// process (the fuzz build, QZ_EXIT_THROWS) gets a PlatformExit thrown instead.
[[noreturn]] void platform_exit(int status);
struct PlatformExit {
  int status;
};
// While a reader that can recover has armed it (above 0), a failing end,
// platform_exit with a status other than 0, throws a ScriptFault instead:
// the reader skips the faulty tag or ends the faulty stream and goes on.
extern int platform_exit_recovery;
struct ScriptFault {
  int status;
};

// Wall clock in whole seconds. Tests replace platform_clock to drive time.
using PlatformClock = time_t (*)();
extern PlatformClock platform_clock;
time_t platform_time();

// Milliseconds on a steady clock with an arbitrary origin, for pacing frames.
// Tests replace platform_ticks to drive it.
using PlatformTicks = double (*)();
extern PlatformTicks platform_ticks;
double platform_ticks_ms();

// Suspends the process for ms milliseconds. Tests replace platform_sleeper so
// that waits cost no wall time and can be counted.
using PlatformSleeper = void (*)(int ms);
extern PlatformSleeper platform_sleeper;
void platform_sleep(int ms);
