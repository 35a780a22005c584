// The compressed-file writer and the qz3d-kpxpack command: what they write
// must decode, through the viewer's own reader, to exactly the original.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/kpx.h"
#include "support/generated_scene.h"
#include "support/support.h"

namespace {

// Ownership of the decoded buffer passes to this function, which frees it after copying the text
// out. A refused file gives "(failed)" instead of an empty string, so a decoder that rejects the
// packed form of empty input cannot pass for one that decoded it.
std::string decode_file(const std::string &path) {
  unsigned char *buf = nullptr;
  long size = -1;
  std::string text = "(failed)";
  std::string out = output_of([&] {
    // The explicit size keeps null bytes, which the binary cases contain.
    if (QZKpx_Decompress_File2Buffer(path.c_str(), &buf, &size)) text.assign(reinterpret_cast<char *>(buf), size);
  });
  delete[] buf;
  // The decoder can report a checksum mismatch and still return success, so silence is checked
  // apart from the text.
  EXPECT_EQ(out, "") << path;
  return text;
}

std::string round_trip(const std::string &data, size_t segment = KPX_PACK_SEGMENT) {
  std::string path = make_temp_dir() + "/f.kpx";
  write_file(path, kpx_pack(data, segment));
  return decode_file(path);
}

// A tiny deterministic generator, so that the generated data is the same on every run.
struct Lcg {
  unsigned state = 12345;
  // Unsigned arithmetic wraps, and the division keeps the upper 16 bits of the state. From 12345
  // the first state is 3554416254, its upper half 54236, and next(3) gives 2.
  unsigned next(unsigned n) { return (state = state * 1103515245u + 12345u) / 65536 % n; }
};

// A scene script of about n tags as a simulation writes it: definitions,
// instances, then moves, rotations and beams among them over time.
std::string generated_script(int n) {
  std::string path = make_temp_dir() + "/scene.dat";
  EXPECT_TRUE(generate_scene("--scene units -n " + std::to_string(n), path));
  return read_file(path);
}

// Since 7 is odd, b * 7 modulo 256 takes each byte value once per round. The added 0, 1 or 2 makes
// rounds differ but can also make one round skip some values, so callers ask for many rounds.
std::string all_byte_values(int rounds) {
  Lcg r;
  std::string s;
  for (int k = 0; k < rounds; k++)
    for (int b = 0; b < 256; b++) s += char((b * 7 + r.next(3)) & 0xff);
  return s;
}

// The small segment sizes force cuts in the middle of the data: 600 rounds make 153600 bytes, or
// 31 segments of at most 5000. The repeated byte leaves a last segment of a single byte.
TEST(KpxPack, DecodesToTheOriginal) {
  struct Case {
    const char *what;
    std::string data;
    size_t segment;
  } cases[] = {
      {"empty", "", KPX_PACK_SEGMENT},
      {"script", generated_script(3000), KPX_PACK_SEGMENT},
      {"script in many small segments", generated_script(300), 1000},
      {"binary picture", quadrant_ppm(40), KPX_PACK_SEGMENT},
      {"every byte value, in segments", all_byte_values(600), 5000},
      {"one byte repeated past a segment", std::string(KPX_PACK_SEGMENT + 1, '\0'), KPX_PACK_SEGMENT},
      {"delimiters and quotes", "<a x=\">\">rest\r\n<b>\"<q>\"\n", KPX_PACK_SEGMENT},
  };
  for (const Case &c : cases) EXPECT_EQ(round_trip(c.data, c.segment), c.data) << c.what;
}

// Segment byte 2 is the pass count; bytes 3 to 5 the payload length.
std::vector<int> pass_counts(const std::string &file) {
  std::vector<int> passes;
  // The bound guarantees that all six header bytes can be read before the length is used.
  for (size_t at = 0; at + 6 <= file.size();) {
    // The length is big-endian. Without the unsigned casts a byte of 0x80 or more would be
    // sign-extended and spoil the sum.
    size_t length = size_t((unsigned char)file[at + 3]) << 16 | size_t((unsigned char)file[at + 4]) << 8 |
                    (unsigned char)file[at + 5];
    passes.push_back((unsigned char)file[at + 2]);
    // Eight is the six header bytes plus the checksum and terminator after the payload: a payload
    // of 3 bytes puts the next segment 11 bytes on.
    at += 8 + length;
  }
  return passes;
}

// A segment holding every byte value has no byte left for an escape or a
// code, so no layer can shrink it; a script segment takes several layers.
TEST(KpxPack, AddsLayersOnlyWhileTheyShrink) {
  // 40 rounds are 10240 bytes, expected as one segment stored with no pass at all.
  EXPECT_EQ(pass_counts(kpx_pack(all_byte_values(40))), std::vector<int>{0});
  std::string text = generated_script(2000);
  std::vector<int> passes = pass_counts(kpx_pack(text, 20000));
  // Rounds up, so a shorter last segment counts too: 20000 bytes need one segment, 20001 need two.
  ASSERT_EQ(passes.size(), (text.size() + 19999) / 20000);
  for (int p : passes) EXPECT_GE(p, 2);
}

TEST(KpxPack, LargeScriptPacksToUnderHalf) {
  std::string text = generated_script(100000);
  std::string packed = kpx_pack(text);
  double ratio = double(packed.size()) / double(text.size());
  printf("packed %zu of %zu bytes: ratio %.3f\n", packed.size(), text.size(), ratio);
  EXPECT_LE(ratio, 0.45);
  std::string path = make_temp_dir() + "/big.kpx";
  write_file(path, packed);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole texts.
  EXPECT_TRUE(decode_file(path) == text);
}

}  // namespace

// ---- The qz3d-kpxpack command ----

RunResult kpxpack(const std::string &args) {
  // The shell runs this line, so args may carry its own "<" redirection. Error messages are merged
  // into the output, and a test that expects exact bytes also proves that nothing was reported.
  std::string command = std::string(QZ_KPXPACK_BINARY) + " " + args + " 2>&1";
  FILE *p = popen(command.c_str(), "r");
  // The status stays -1 unless the process ended by a normal exit.
  RunResult r{-1, ""};
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) r.output.append(chunk, n);
  int status = pclose(p);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

TEST(KpxPackCommand, PacksAndUnpacksExactly) {
  std::string dir = make_temp_dir(), data = all_byte_values(300) + generated_script(500);
  write_file(dir + "/in", data);
  RunResult packed = kpxpack(dir + "/in " + dir + "/in.kpx");
  EXPECT_EQ(packed.status, 0) << packed.output;
  EXPECT_EQ(packed.output, "");
  // The command must write the same bytes as kpx_pack with its default segment size.
  EXPECT_EQ(read_file(dir + "/in.kpx"), kpx_pack(data));
  RunResult unpacked = kpxpack("-d " + dir + "/in.kpx " + dir + "/out");
  EXPECT_EQ(unpacked.status, 0) << unpacked.output;
  EXPECT_TRUE(read_file(dir + "/out") == data);
}

// "-" is standard input or output, either way round: no file named "-" appears.
TEST(KpxPackCommand, DashIsStandardInputAndOutput) {
  std::string dir = make_temp_dir(), data = all_byte_values(300) + generated_script(200);
  write_file(dir + "/in", data);
  RunResult packed = kpxpack("- " + dir + "/in.kpx < " + dir + "/in");
  EXPECT_EQ(packed.status, 0) << packed.output;
  EXPECT_EQ(read_file(dir + "/in.kpx"), kpx_pack(data));
  RunResult unpacked = kpxpack("-d - - < " + dir + "/in.kpx");
  EXPECT_EQ(unpacked.status, 0);
  EXPECT_TRUE(unpacked.output == data);
  RunResult to_stdout = kpxpack(dir + "/in -");
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_TRUE(to_stdout.output == kpx_pack(data));
}

// Output is compared whole, so an additional message fails the test. The last case expects two
// lines: the decoder's own, because '<' is not a valid first byte, then the command's.
TEST(KpxPackCommand, BadUseGetsOneLineAndFails) {
  std::string dir = make_temp_dir();
  write_file(dir + "/plain", "<not compressed/>");
  struct Case {
    std::string args, line;
  } cases[] = {
      {"", "usage: qz3d-kpxpack IN OUT | qz3d-kpxpack -d IN OUT\n"},
      {"-x a b", "usage: qz3d-kpxpack IN OUT | qz3d-kpxpack -d IN OUT\n"},
      {dir + "/missing " + dir + "/out", "qz3d-kpxpack: cannot read '" + dir + "/missing': No such file or directory\n"},
      {dir + "/plain " + dir + "/no/such/dir", "qz3d-kpxpack: cannot write '" + dir + "/no/such/dir': No such file or directory\n"},
      {"-d " + dir + "/plain " + dir + "/out",
       "Error1: This does not look like a compressed file.\nqz3d-kpxpack: '" + dir + "/plain' is not a readable compressed file\n"},
  };
  for (const Case &c : cases) {
    RunResult r = kpxpack(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.output, c.line) << c.args;
  }
}

// The viewer shows a scene packed by the command exactly as the plain script.
TEST(KpxPackCommand, ViewerShowsAPackedSceneAsThePlainOne) {
  std::string plain_dir = make_temp_dir(), packed_dir = make_temp_dir();
  RunResult plain = run_small_movie("animation.dat", plain_dir, 12, "0.5");
  ASSERT_EQ(plain.status, 0) << plain.output;
  RunResult packed_by = kpxpack(fixture_path("animation.dat") + " " + packed_dir + "/animation.kpx");
  ASSERT_EQ(packed_by.status, 0) << packed_by.output;
  // Period, frame count and window size have to agree with what run_small_movie uses for the plain
  // run, or the pixels could not match.
  RunResult packed = run_qz3d({"-offscreen", "-fixed_period", "0.5", "-frames", "12", "-windowsz_x", "200",
                               "-windowsz_y", "125", "-movie", "animation.kpx"},
                              packed_dir, "y\n");
  ASSERT_EQ(packed.status, 0) << packed.output;
  for (int frame : {0, 5, 11}) {
    Ppm a = read_ppm(plain_dir + "/" + movie_frame_name(frame)), b = read_ppm(packed_dir + "/" + movie_frame_name(frame));
    // Two empty frames would compare equal, so the plain one must have a size first.
    ASSERT_GT(a.width, 0);
    EXPECT_TRUE(a.pixels == b.pixels) << "frame " << frame;
  }
}
