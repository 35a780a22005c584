// Shared pieces of the libFuzzer targets: quiet output, inputs written to a
// private scratch folder for the readers that take file names, the window
// made once, and runs whose end of the program (platform_exit, built to
// throw here) only ends the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Standard output goes to /dev/null unless QZ_FUZZ_OUTPUT is set in the
// environment (to watch one input being replayed). Makes the scratch folder.
// Call once, from LLVMFuzzerInitialize.
void fuzz_init();

// Writes the input to name in the scratch folder; returns its path, valid
// until the next call.
const char *fuzz_write_input(const char *name, const uint8_t *data, size_t size);

// Into the scratch folder (in), where a script's relative names resolve, or
// back where the fuzzer started, whose paths libFuzzer uses.
void fuzz_enter_scratch(bool in);

// Opens the offscreen window once for the whole fuzzing process, as start-up
// does, and keeps it: reopening it for every input would be far too slow.
void fuzz_open_window();

// Gives back what an input gave GL in the window that stays: textures of
// the loaded pictures and every display list numbered so far. A list or a
// batch that an ended run left open is closed first, or every later command
// would be compiled into it. Call before the scene and image resets.
void fuzz_release_gl_objects();

template <class Fn>
void fuzz_run(Fn fn) {
  try {
    fn();
  } catch (const PlatformExit &) {
  }
}
