// tools/gen-scene, run as a subprocess: the one writer of the generated scene
// scripts the tests and the benchmarks read.
#pragma once

#include <cstdlib>
#include <string>

// Writes the generator's script for the options (as on its command line) to
// path; false when the generator failed.
inline bool generate_scene(const std::string &options, const std::string &path) {
  std::string command = std::string("python3 '") + QZ_GEN_SCENE + "' " + options + " -o '" + path + "'";
  return std::system(command.c_str()) == 0;
}
