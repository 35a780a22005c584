// The message pump: turns window messages into key, mouse and size handling.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "platform/platform.h"
#include "render/render.h"
#include "view/view.h"

namespace {

// The main loop's pump and the single-frame entry's pump differ in a few details.
struct PumpStyle {
  bool intercept_arrows;  // arrow key-downs go straight to the key commands
  bool report_mouse;      // verbose lines for mouse moves and presses
  bool flush_on_buttons;
  // 1 after a key-down, 2 after a key-up, 0 once a character was handled:
  // a character counts only right after its own key-down.
  int key_down_flag;
};

PumpStyle main_pump = {true, false, true, 0};
PumpStyle frame_update_pump = {false, true, false, 0};

}  // namespace

void pump_reset() {
  main_pump.key_down_flag = 0;
  frame_update_pump.key_down_flag = 0;
}

namespace {

bool is_arrow(unsigned code) { return code >= 37 && code <= 40; }

void on_key_down(PumpStyle &p, const PlatformMessage &m) {
  if (QZverbose > 100) printf("got key down %c\n", int(m.code));
  fflush(stdout);
  p.key_down_flag = 1;
  if (p.intercept_arrows && is_arrow(m.code)) {
    handle_key_input(m.code);
  } else {
    platform_translate_message(m);
  }
}

void on_char(PumpStyle &p, const PlatformMessage &m) {
  if (p.key_down_flag == 1) {
    if (QZverbose > 100) printf("got key down %c\n", int(m.code));
    fflush(stdout);
    if (MoveMode == 9) printf("Key=%d\n", int(m.code));
    if (m.code == 27 && !QZ_time_entry_open) platform_exit(0);  // else it cancels the typed time
    handle_key_input(m.code);
  }
  p.key_down_flag = 0;
}

void on_mouse_move(const PumpStyle &p, const PlatformMessage &m) {
  if (p.report_mouse && QZverbose > 100) printf("got mouse move event %d %d\n", m.x, m.y);
  if (MouseButtonState[1] != 1) return;
  MouseDx = m.x - MouselastX;
  MouseDy = m.y - MouselastY;
  handle_mouse_input(MouseDx, MouseDy);
  MouselastX = m.x;
  MouselastY = m.y;
}

void on_button_down(const PumpStyle &p, const PlatformMessage &m) {
  if (p.report_mouse && QZverbose > 100) printf("got mouse down event %d %d\n", m.x, m.y);
  MouseButtonState[1] = 1;
  vpt_handle_mouse_click(0, m.x, m.y);
  MouselastX = m.x;
  MouselastY = m.y;
  if (p.flush_on_buttons) fflush(stdout);
}

void handle_message(PumpStyle &p, const PlatformMessage &m) {
  switch (m.kind) {
    case PM_SIZE: QZ_WndProc_size(m.x, m.y); break;
    case PM_CLOSE: platform_exit(0);
    case PM_KEYDOWN: on_key_down(p, m); break;
    case PM_KEYUP: p.key_down_flag = 2; break;
    case PM_CHAR: on_char(p, m); break;
    case PM_MOUSEMOVE: on_mouse_move(p, m); break;
    case PM_BUTTONDOWN: on_button_down(p, m); break;
    case PM_BUTTONUP:
      MouseButtonState[1] = 0;
      vpt_handle_mouse_release(m.x, m.y);
      if (p.flush_on_buttons) fflush(stdout);
      break;
    case PM_NONE: break;
  }
}

void drain(PumpStyle &p) {
  PlatformMessage m;
  while (platform_poll_message(&m)) handle_message(p, m);
}

}  // namespace

void QZ_PumpMessages() { drain(main_pump); }

int QZ_FrameUpdate() {
  DisplayFunct();
  drain(frame_update_pump);
  return 0;
}
