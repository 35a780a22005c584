// The frame driver on a replaced wall clock: a second passes every fps frames.
#pragma once

#include <ctime>

#include "app/app.h"
#include "platform/platform.h"

inline int steady_clock_calls = 0;
inline int steady_clock_fps = 50;

// A wall clock whose second advances every steady_clock_fps reads: one read per frame.
inline time_t steady_clock() { return steady_clock_calls++ / steady_clock_fps; }

inline void start_steady_clock(int fps) {
  steady_clock_fps = fps;
  steady_clock_calls = 0;
  platform_clock = steady_clock;
  displayvars = {};
}

inline void run_frames(int n) {
  for (int i = 0; i < n; i++) DisplayFunct();
}
