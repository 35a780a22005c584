// A valid compressed script cut at every length and with random bytes
// flipped, read through the tag reader as the interpreter reads it: each
// ends with a clear message or with what could still be decoded, and the
// stream always ends.
#include <gtest/gtest.h>

#include <string>

#include "input/kpx.h"
#include "input/streams.h"
#include "input/tag_reader.h"
#include "support/faults.h"
#include "support/kpx_encoder.h"
#include "support/support.h"

namespace {

struct Reading {
  int reads = 0;
  std::string output;
};

Reading read_compressed(const std::string &path) {
  Reading r;
  r.output = output_of([&] {
    InputStream *s = test_stream(new_file_stream(path.c_str()));
    s->kpx = QZKpx_File_Open(path.c_str(), "r");
    while (QZ_XML_parse(s, QZ_tag, QZ_contents) && r.reads < 100000) r.reads++;
  });
  return r;
}

bool is_reader_message(const std::string &line) {
  return line.rfind("Error", 0) == 0 || line.rfind("Warning", 0) == 0 || line.rfind("KPX", 0) == 0;
}

TEST(FileFaults, DamagedCompressedScriptEndsWithAMessage) {
  const std::string script = read_file(fixture_path("animation.dat"));
  const std::string file = kpx_file(script, 3, 250);  // several segments of several layers
  const std::string dir = make_temp_dir();
  for (const DamagedCopy &copy : damaged_copies(file, 0, 1000)) {
    std::string path = dir + "/s.kpx";
    write_file(path, copy.bytes);
    Reading r = read_compressed(path);
    EXPECT_LT(r.reads, 100000) << copy.what << ": the stream never ended";
    std::vector<std::string> lines = lines_of(r.output);
    if (copy.bytes.size() < file.size()) {
      EXPECT_FALSE(lines.empty()) << copy.what << ": cut without a word";
    }
    EXPECT_LE(lines.size(), 4u) << copy.what << "\n" << r.output;
    for (const std::string &line : lines) EXPECT_TRUE(is_reader_message(line)) << copy.what << ": " << line;
  }
}

}  // namespace
