// One delivery of the tag reader, compared as a whole in table tests, and a
// plain-file stream to read text through, shared by the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "input/streams.h"
#include "input/tag_reader.h"
#include "support.h"

struct Delivery {
  std::string tag, contents;
  int active;
  bool operator==(const Delivery &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Delivery &d) {
  return os << "{\"" << d.tag << "\", \"" << d.contents << "\", " << d.active << "}";
}

// Opens a plain-file stream as the viewer opens a script; the shared main
// releases it after the test.
inline InputStream *open_script(const std::string &path) {
  InputStream *s = test_stream(new_file_stream(path.c_str()));
  EXPECT_TRUE(open_plain_stream(s)) << path;
  return s;
}

// A plain-file stream over text in a temporary file, or over a file the test
// made.
struct PlainScript {
  InputStream *stream;
  explicit PlainScript(const std::string &text) {
    std::string path = make_temp_dir() + "/script.dat";
    write_file(path, text);
    stream = open_script(path);
  }
  explicit PlainScript(InputStream *opened) : stream(opened) {}
  Delivery read() {
    int r = QZ_XML_parse(stream, QZ_tag, QZ_contents);
    EXPECT_EQ(r, stream->active);
    return {QZ_tag, QZ_contents, r};
  }
  // Reads until the stream ends (with a safety bound against a reader that never ends).
  std::vector<Delivery> read_all() {
    std::vector<Delivery> out;
    do out.push_back(read());
    while (out.back().active && out.size() < 100);
    return out;
  }
};
