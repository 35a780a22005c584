// Shared helpers of the keyboard and mouse tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "scene/scene.h"
#include "support/support.h"
#include "view/view.h"

// Lens of every camera in the arrow and drag cases, so lens changes show.
constexpr float FOV = 45, NEAR = 10, FAR = 1000;

// Puts every setting the keys and drags touch back to its start, so that the
// cases of one table start alike.
inline void reset_view_state() {
  app_reset();
  view_reset();
  ObjectList = nullptr;
}

inline void expect_camera(const CameraRecord &want, const CameraRecord &got) {
  constexpr float tol = 0.01f;
  EXPECT_NEAR(want.cx, got.cx, tol);
  EXPECT_NEAR(want.cy, got.cy, tol);
  EXPECT_NEAR(want.cz, got.cz, tol);
  EXPECT_NEAR(want.px, got.px, tol);
  EXPECT_NEAR(want.py, got.py, tol);
  EXPECT_NEAR(want.pz, got.pz, tol);
  EXPECT_EQ(want.moved, got.moved);
  EXPECT_NEAR(want.fov, got.fov, tol);
  EXPECT_NEAR(want.minZ, got.minZ, tol);
  EXPECT_NEAR(want.maxZ, got.maxZ, tol);
}

// What the keys print, each pressed in turn.
inline std::string press(const std::string &keys) {
  return output_of([&] {
    for (char c : keys) handle_key_input(static_cast<unsigned char>(c));
  });
}

class ViewTest : public testing::Test {
 protected:
  void TearDown() override { ObjectList = nullptr; }
};
