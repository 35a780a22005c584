// Damaged copies of a valid file for the fault tables: every truncation, and
// random single-byte flips from a fixed seed so that a failure can be replayed.
#pragma once

#include <random>
#include <string>
#include <vector>

struct DamagedCopy {
  std::string what;   // "cut at 17", "byte 5 ^ 0x40"
  std::string bytes;
};

// Every prefix of data from shortest bytes on, then flips random bytes from
// position first_flippable on, each copy with one byte changed.
inline std::vector<DamagedCopy> damaged_copies(const std::string &data, size_t shortest, size_t flips,
                                               size_t first_flippable = 0, unsigned seed = 1) {
  std::vector<DamagedCopy> out;
  for (size_t n = shortest; n < data.size(); n++) out.push_back({"cut at " + std::to_string(n), data.substr(0, n)});
  std::mt19937 rng(seed);
  for (size_t i = 0; i < flips; i++) {
    size_t at = first_flippable + rng() % (data.size() - first_flippable);
    int mask = 1 + int(rng() % 255);
    std::string copy = data;
    copy[at] = char(copy[at] ^ mask);
    out.push_back({"byte " + std::to_string(at) + " ^ " + std::to_string(mask), copy});
  }
  return out;
}

// Lines of text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}
