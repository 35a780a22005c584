// The message pump: the key-down flag, arrow keys, Escape, mouse bookkeeping.
#include <gtest/gtest.h>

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

TEST(Pump, EscapeEndsTheProgram) {
  EXPECT_EXIT(
      {
        post(PM_KEYDOWN, 27);
        QZ_PumpMessages();
      },
      testing::ExitedWithCode(0), "");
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

}  // namespace
