#include "platform/platform.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <deque>

// In sanitized builds: the runtime's interceptor of __tls_get_addr takes any
// dynamic TLS block whose address lies 16 bytes past a page boundary for one
// with glibc 2.19's header, reads the allocator's chunk header in front of it
// as the block's bounds, and the leak checker then dies walking them. The GL
// driver's TLS blocks come from malloc and land there by chance, depending on
// what was allocated before. Without the interceptor the blocks are ordinary
// heap chunks of the dynamic loader, which the checker still scans, so leaks
// are found as before. Every program linking this layer gets the setting;
// ASAN_OPTIONS can still override it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_ADDRESS_SANITIZER 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QZ_ADDRESS_SANITIZER 1
#endif
#ifdef QZ_ADDRESS_SANITIZER
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

PlatformClock platform_clock = nullptr;
PlatformSleeper platform_sleeper = nullptr;
PlatformTicks platform_ticks = nullptr;

namespace {

bool use_offscreen = false;
SDL_Window *window = nullptr;
SDL_GLContext context = nullptr;
std::deque<PlatformMessage> pending;  // posted and translated messages, read first

unsigned key_code(const SDL_Keysym &k) {
  switch (k.sym) {
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_ESCAPE: return 27;
    case SDLK_RETURN: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    default: break;
  }
  if (k.sym >= 'a' && k.sym <= 'z') return unsigned(k.sym - 'a' + 'A');  // virtual-key style
  // Keys such as "'" or "(" share their character with an arrow's key code;
  // they act through their character alone, so their key-down carries no code.
  if (k.sym >= 37 && k.sym <= 40) return 0;
  return k.sym < 128 ? unsigned(k.sym) : 0;
}

bool set_gl_attributes(int samples) {
  return SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8) == 0 && SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8) == 0 && SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY) == 0;
}

bool message_from_window_event(const SDL_WindowEvent &w, PlatformMessage *msg) {
  if (w.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    *msg = {PM_SIZE, 0, w.data1, w.data2};
    return true;
  }
  if (w.event == SDL_WINDOWEVENT_CLOSE) {
    *msg = {PM_CLOSE, 0, 0, 0};
    return true;
  }
  return false;
}

// Turns one SDL event into a viewer message; false for events the viewer ignores.
bool message_from_event(const SDL_Event &e, PlatformMessage *msg) {
  switch (e.type) {
    case SDL_QUIT: *msg = {PM_CLOSE, 0, 0, 0}; return true;
    case SDL_WINDOWEVENT: return message_from_window_event(e.window, msg);
    case SDL_KEYDOWN: *msg = {PM_KEYDOWN, key_code(e.key.keysym), 0, 0}; return true;
    case SDL_KEYUP: *msg = {PM_KEYUP, key_code(e.key.keysym), 0, 0}; return true;
    case SDL_TEXTINPUT: {
      // Characters beyond ASCII have no key command; the first byte stands for the key.
      *msg = {PM_CHAR, static_cast<unsigned char>(e.text.text[0]), 0, 0};
      return e.text.text[0] != 0;
    }
    case SDL_MOUSEMOTION: *msg = {PM_MOUSEMOVE, 0, e.motion.x, e.motion.y}; return true;
    case SDL_MOUSEBUTTONDOWN:
      *msg = {PM_BUTTONDOWN, 0, e.button.x, e.button.y};
      return e.button.button == SDL_BUTTON_LEFT;
    case SDL_MOUSEBUTTONUP:
      *msg = {PM_BUTTONUP, 0, e.button.x, e.button.y};
      return e.button.button == SDL_BUTTON_LEFT;
    default: return false;
  }
}

// The GL library stays loaded for the whole process: SDL would unload it with
// the last window, and a later window (the next scene of a test program)
// would load the driver anew.
bool init_video() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_GL_LoadLibrary(nullptr);
  return true;
}

// Drivers that show no window: SDL falls back to them when it finds no display.
bool shows_nothing(const char *driver) {
  for (const char *name : {"offscreen", "dummy", "evdev"})
    if (driver && SDL_strcasecmp(driver, name) == 0) return true;
  return false;
}

// A driver named by the user (SDL_VIDEODRIVER) is taken as chosen, visible or not.
bool driver_requested() {
  const char *named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return named && *named;
}

[[noreturn]] void no_display() {
  printf("no display: use -offscreen\n");
  platform_exit(1);
}

void close_window() {
  if (context) SDL_GL_DeleteContext(context);
  if (window) SDL_DestroyWindow(window);
  context = nullptr;
  window = nullptr;
}

PlatformOpenResult open_window_with(int width, int height, const char *title, int samples) {
  if (!set_gl_attributes(samples)) return PO_CHOOSE_FORMAT;
  window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!window) return PO_CREATE_WINDOW;
  context = SDL_GL_CreateContext(window);
  if (!context) return PO_CREATE_CONTEXT;
  if (SDL_GL_MakeCurrent(window, context) != 0) return PO_MAKE_CURRENT;
  return PO_OK;
}

}  // namespace

void platform_use_offscreen(bool on) { use_offscreen = on; }

PlatformOpenResult platform_open_window(int width, int height, const char *title, int samples) {
  if (use_offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  bool chosen = use_offscreen || driver_requested();
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !init_video()) {
    if (!chosen) no_display();
    return PO_REGISTER_CLASS;
  }
  if (!chosen && shows_nothing(SDL_GetCurrentVideoDriver())) no_display();
  PlatformOpenResult r = open_window_with(width, height, title, samples);
  if (r != PO_OK && samples > 0) {
    // A multisampled format the driver refuses: the caller learns it from the sample count.
    close_window();
    r = open_window_with(width, height, title, 0);
  }
  if (r != PO_OK) return r;
  SDL_RaiseWindow(window);
  SDL_StartTextInput();
  return PO_OK;
}

int platform_window_samples() {
  if (!window) return 0;
  GLint buffers = 0, samples = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
  glGetIntegerv(GL_SAMPLES, &samples);
  return buffers > 0 ? int(samples) : 0;
}

void platform_close_window() { close_window(); }

bool platform_gl_extension(const char *name) { return window && SDL_GL_ExtensionSupported(name); }

void *platform_gl_proc(const char *name) { return window ? SDL_GL_GetProcAddress(name) : nullptr; }

void platform_window_client_size(int *width, int *height) {
  *width = *height = 0;
  if (window) SDL_GL_GetDrawableSize(window, width, height);
}

const char *platform_window_title() { return window ? SDL_GetWindowTitle(window) : ""; }

bool platform_poll_message(PlatformMessage *msg) {
  if (!pending.empty()) {
    *msg = pending.front();
    pending.pop_front();
    return true;
  }
  if (!window) return false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (message_from_event(e, msg)) return true;
  }
  return false;
}

void platform_post_message(const PlatformMessage &msg) { pending.push_back(msg); }

void platform_translate_message(const PlatformMessage &msg) {
  if (msg.kind != PM_KEYDOWN) return;
  if (msg.code == 27 || msg.code == 13 || msg.code == 8 || msg.code == 9)
    pending.push_back({PM_CHAR, msg.code, 0, 0});
}

void platform_reset() {
  close_window();
  // SDL stays initialised: shutting it down unloads the GL driver, whose
  // allocations would then look lost.
  pending.clear();
  use_offscreen = false;
  platform_clock = nullptr;
  platform_ticks = nullptr;
  platform_sleeper = nullptr;
  platform_exit_recovery = 0;
}

void platform_swap_buffers() {
  if (!window) return;
  SDL_GL_SwapWindow(window);
  // Swapping an offscreen surface submits nothing: without a flush the driver
  // queues every frame's commands, and memory grows with each frame.
  glFlush();
}

bool platform_set_swap_interval(int interval) { return window && SDL_GL_SetSwapInterval(interval) == 0; }

bool platform_offscreen() {
  const char *driver = SDL_GetCurrentVideoDriver();
  return use_offscreen || (driver && strcmp(driver, "offscreen") == 0);
}

bool platform_quit_requested() { return window && SDL_QuitRequested(); }

void platform_message_box(const char *caption, const char *text) {
  printf("%s\n", text);
  fflush(stdout);
  if (!use_offscreen) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, nullptr);
}

time_t platform_time() { return platform_clock ? platform_clock() : time(nullptr); }

double platform_ticks_ms() {
  if (platform_ticks) return platform_ticks();
  return double(SDL_GetPerformanceCounter()) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

void platform_sleep(int ms) {
  if (platform_sleeper)
    platform_sleeper(ms);
  else
    SDL_Delay(Uint32(ms));
}

int platform_exit_recovery = 0;

void platform_exit(int status) {
  fflush(stdout);
  if (status != 0 && platform_exit_recovery > 0) throw ScriptFault{status};
#ifdef QZ_EXIT_THROWS
  throw PlatformExit{status};
#else
  exit(status);
#endif
}
