// The message pump: the key-down flag, arrow keys, Escape, mouse bookkeeping.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "app/app.h"
#include "platform/platform.h"
#include "support.h"
#include "view/view.h"

namespace {

void post(PlatformMessageKind kind, unsigned code = 0, int x = 0, int y = 0) {
  platform_post_message({kind, code, x, y});
}

TEST(Pump, CharacterCountsOnlyRightAfterItsKeyDown) {
  post(PM_KEYDOWN, '5');
  post(PM_CHAR, '5');
  QZ_PumpMessages();
  EXPECT_EQ(MoveMode, 5);
  post(PM_CHAR, '6');  // no key-down before it
  QZ_PumpMessages();
  EXPECT_EQ(MoveMode, 5);
  post(PM_KEYDOWN, '7');
  post(PM_KEYUP, '7');
  post(PM_CHAR, '7');  // the key-up came in between
  QZ_PumpMessages();
  EXPECT_EQ(MoveMode, 5);
}

// The left arrow and a typed "%" are the same command.
TEST(Pump, ArrowKeyAndPercentSignBothGiveCode37) {
  MoveMode = 5;
  post(PM_KEYDOWN, 37);
  QZ_PumpMessages();
  EXPECT_FLOAT_EQ(CameraPosition.px, -5);
  post(PM_KEYDOWN, '5');
  post(PM_CHAR, '%');
  QZ_PumpMessages();
  EXPECT_FLOAT_EQ(CameraPosition.px, -10);
}

void push_key(SDL_Keycode sym, const char *text) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
  if (!text) return;
  e = {};
  e.type = SDL_TEXTINPUT;
  snprintf(e.text.text, sizeof e.text.text, "%s", text);
  SDL_PushEvent(&e);
}

// Through the window system's own events: a key that types one of the codes
// 37 to 40 acts once, through its character, like the arrow it stands for.
TEST(Pump, KeysTypingArrowCodesActOnceLikeTheArrow) {
  open_test_window();
  MoveMode = 5;  // the aim point moves 5 to the right per right arrow
  push_key(SDLK_RIGHT, nullptr);
  QZ_PumpMessages();
  EXPECT_FLOAT_EQ(CameraPosition.px, 5);
  push_key(SDLK_QUOTE, "'");
  QZ_PumpMessages();
  EXPECT_FLOAT_EQ(CameraPosition.px, 10);
  push_key(SDLK_LEFTPAREN, "(");  // the down arrow: pz -= 10
  QZ_PumpMessages();
  EXPECT_FLOAT_EQ(CameraPosition.pz, -10);
}

TEST(Pump, EscapeEndsTheProgram) {
  EXPECT_EXIT(
      {
        post(PM_KEYDOWN, 27);
        QZ_PumpMessages();
      },
      testing::ExitedWithCode(0), "");
}

// While a go-to-time is typed, Escape cancels it; the next one quits again.
TEST(Pump, EscapeCancelsATypedTimeFirst) {
  EXPECT_EXIT(TO_STDERR({
                for (unsigned code : {unsigned('g'), unsigned('5'), 27u}) {
                  post(PM_KEYDOWN, code);
                  if (code != 27) post(PM_CHAR, code);
                }
                QZ_PumpMessages();
                if (QZ_time_entry_open || QZ_seek_request >= 0) _exit(3);
                post(PM_KEYDOWN, 27);
                QZ_PumpMessages();
                _exit(4);
              }),
              testing::ExitedWithCode(0), "Go to time: 5\nGo to time cancelled.\n");
}

// A scrub on the shown bar reaches the bar from press to release and moves
// no camera; the same drag above the bar orbits it.
TEST(Pump, BarDragThroughThePumpSeeksAndLeavesTheCamera) {
  WindowSizeX = 400;
  WindowSizeY = 200;
  QZ_timeline_bar_shown = 1;
  MoveMode = 4;
  CameraPosition = {0, 0, 100, 0, 0, 0, 0, 45, 10, 1000};
  post(PM_BUTTONDOWN, 0, 50, 195);
  post(PM_MOUSEMOVE, 0, 140, 190);
  QZ_PumpMessages();
  EXPECT_DOUBLE_EQ(QZ_seek_request, QZ_bar_time_at(140, 400));
  EXPECT_EQ(QZ_clock_paused, 1);
  post(PM_BUTTONUP, 0, 160, 190);
  QZ_PumpMessages();
  EXPECT_DOUBLE_EQ(QZ_seek_request, QZ_bar_time_at(160, 400));
  EXPECT_EQ(QZ_clock_paused, 0);
  EXPECT_FLOAT_EQ(CameraPosition.cz, 100);
  EXPECT_EQ(CameraPosition.moved, 0);
  QZ_seek_request = -1;
  post(PM_BUTTONDOWN, 0, 50, 100);
  post(PM_MOUSEMOVE, 0, 140, 100);
  post(PM_BUTTONUP, 0, 140, 100);
  QZ_PumpMessages();
  EXPECT_LT(QZ_seek_request, 0);
  EXPECT_NEAR(CameraPosition.cx, 47.94, 0.01);
}

TEST(Pump, CloseEndsTheProgram) {
  EXPECT_EXIT(
      {
        post(PM_CLOSE);
        QZ_PumpMessages();
      },
      testing::ExitedWithCode(0), "");
}

TEST(Pump, MouseMoveWithTheButtonUpChangesNothing) {
  post(PM_MOUSEMOVE, 0, 30, 40);
  QZ_PumpMessages();
  EXPECT_EQ(MouselastX, 0);
  EXPECT_EQ(MouselastY, 0);
  EXPECT_EQ(MouseDx, 0);
}

TEST(Pump, DragReportsMotionSinceTheLastMessage) {
  MoveMode = 2;
  post(PM_BUTTONDOWN, 0, 100, 100);
  post(PM_MOUSEMOVE, 0, 110, 130);
  QZ_PumpMessages();
  EXPECT_EQ(MouseButtonState[1], 1);
  EXPECT_EQ(MouseDx, 10);
  EXPECT_EQ(MouseDy, 30);
  EXPECT_EQ(MouselastX, 110);
  EXPECT_EQ(MouselastY, 130);
  EXPECT_FLOAT_EQ(CameraPosition.cy, 30);  // mode 2: the camera rises with a downward drag
  post(PM_BUTTONUP, 0, 110, 130);
  post(PM_MOUSEMOVE, 0, 200, 200);
  QZ_PumpMessages();
  EXPECT_EQ(MouseButtonState[1], 0);
  EXPECT_EQ(MouselastX, 110);
}


// The single-frame entry drains with its own rules: arrows are not taken as
// commands by the pump, and verbose runs report mouse moves and presses.
TEST(Pump, FrameUpdateDrainLeavesArrowsAloneAndReportsTheMouse) {
  open_test_window();
  MoveMode = 5;
  QZverbose = 101;
  post(PM_KEYDOWN, 37);
  post(PM_MOUSEMOVE, 0, 4, 6);
  post(PM_BUTTONDOWN, 0, 7, 9);
  std::string out = captured_stdout([] { EXPECT_EQ(QZ_FrameUpdate(), 0); });
  EXPECT_FLOAT_EQ(CameraPosition.px, 0);
  EXPECT_NE(out.find("got mouse move event 4 6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("got mouse down event 7 9\n"), std::string::npos) << out;
  EXPECT_EQ(MouselastX, 7);
}

}  // namespace
