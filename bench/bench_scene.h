// The benchmarks' generated scripts, written by tools/gen-scene into a
// directory of the process's own (removed at exit), so that two checkouts
// benchmarked at once never read each other's files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/generated_scene.h"

inline const std::string &bench_dir() {
  static char made[] = "/tmp/qz3d_bench_XXXXXX";  // no destructor: the exit handler still reads it
  static const std::string dir = [] {
    if (!mkdtemp(made)) abort();
    atexit([] { std::filesystem::remove_all(made); });
    return std::string(made);
  }();
  return dir;
}

// The generator's script for the options, written on first use; "" when the
// generator failed.
inline std::string bench_scene(const std::string &options) {
  static std::map<std::string, std::string> written;
  auto [at, fresh] = written.try_emplace(options, bench_dir() + "/scene" + std::to_string(written.size()) + ".dat");
  if (fresh && !generate_scene(options, at->second)) at->second.clear();
  return at->second;
}
