// The automatic camera flights, one step a frame while switched on, run by the
// frame driver on a replaced wall clock.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "support/steady_clock.h"
#include "support/support.h"
#include "view/view.h"

TEST(Frame, AutoPanCirclesAtConstantDistanceWhileTheAimDrifts) {
  open_test_window();
  start_steady_clock(50);
  CameraPosition = {0, 10, 100, 4, 0, 4, 0, 45, 1, 10000};
  autopan = 1;
  run_frames(1);
  const CameraRecord &c = CameraPosition;
  EXPECT_NEAR(std::atan2(c.cx, c.cz), 0.001, 1e-6);
  EXPECT_NEAR(std::hypot(c.cx, c.cz), 100, 1e-3);
  EXPECT_FLOAT_EQ(c.cy, 10);
  EXPECT_FLOAT_EQ(c.px, 3.92f);
  EXPECT_FLOAT_EQ(c.pz, 3.92f);
  EXPECT_EQ(c.moved, 0);  // the frame reloaded the view and cleared it
}

TEST(Frame, AutoZoomLeavesCloseUpFirstAndEntersItNearTheFarPoint) {
  open_test_window();
  start_steady_clock(50);
  CameraPosition = {0, 300, -750, 0, 0, 0, 0, 45, 16, 10000};
  CloseUpState = 1;  // as if a previous zoom had left the close-up distances on
  autozoom = 1;
  autozoomphase = -2;
  run_frames(1);
  // Phase -2 left close-up (minZ * 16), phase -1 held at once (|cz + 800| < 100)
  // and re-entered it (minZ * 0.0625) in the same frame.
  EXPECT_EQ(autozoomphase, 0);
  EXPECT_EQ(CloseUpState, 1);
  EXPECT_FLOAT_EQ(CameraPosition.minZ, 16);
  EXPECT_FLOAT_EQ(CameraPosition.maxZ, 10000);
  // Phase -1's own update still ran: cz moved toward -800 at rate 0.01.
  EXPECT_FLOAT_EQ(CameraPosition.cz, 0.99f * -750.0f + 0.01f * -800.0f);
}

TEST(Frame, AutoZoomPhaseEightReturnsToPhaseTwo) {
  open_test_window();
  start_steady_clock(50);
  CameraPosition = {4, 155, 0, 0, 0, 0, 0, 45, 1, 10000};
  autozoom = 1;
  autozoomphase = 8;
  run_frames(1);
  EXPECT_EQ(autozoomphase, 2);
}
