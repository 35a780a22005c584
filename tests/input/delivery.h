// One delivery of the tag reader, compared as a whole in table tests, and a
// plain-file stream to read text through, shared by the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "input/streams.h"
#include "input/tag_reader.h"

struct Delivery {
  std::string tag, contents;
  int active;
  bool operator==(const Delivery &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Delivery &d) {
  return os << "{\"" << d.tag << "\", \"" << d.contents << "\", " << d.active << "}";
}

// A plain-file stream over text; the stream owns the temporary file.
struct PlainScript {
  InputStream stream;
  explicit PlainScript(const std::string &text) {
    stream.fp = tmpfile();
    fwrite(text.data(), 1, text.size(), stream.fp);
    rewind(stream.fp);
  }
  ~PlainScript() { fclose(stream.fp); }
  Delivery read() {
    int r = QZ_XML_parse(&stream, QZ_tag, QZ_contents);
    EXPECT_EQ(r, stream.active);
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
