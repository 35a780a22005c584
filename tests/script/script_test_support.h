// Helpers shared by the interpreter's tests: scripts in temporary files and
// read passes with their printed output.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "input/streams.h"
#include "scene/scene.h"
#include "script/script.h"
#include "support/support.h"

// A plain-file stream over text written to a fresh temporary file.
inline InputStream *script_stream(const std::string &text) {
  std::string path = make_temp_dir() + "/script.dat";
  write_file(path, text);
  return test_stream(new_file_stream(path.c_str()));
}

struct PassResult {
  int answer;          // what ReadObjectGeometries returned
  std::string output;  // what the pass printed
};

inline PassResult read_pass(InputStream *stream) {
  testing::internal::CaptureStdout();
  int answer = ReadObjectGeometries(stream);
  fflush(stdout);
  return {answer, testing::internal::GetCapturedStdout()};
}

// Reads a whole script at start-up (clock at 0) and returns what it printed.
inline std::string read_script(const std::string &text) { return read_pass(script_stream(text)).output; }

inline int count_lines_with(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// A definition of that name is known.
inline bool defined(const char *name) { return hash_access(name, Types_hashtable) != nullptr; }

// Output after the "Reading file" line.
inline std::string messages(const std::string &out) { return out.substr(out.find('\n') + 1); }
