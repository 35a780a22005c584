// The names the tests use for the viewer's own compressed-file writer.
#pragma once

#include <string>

#include "input/kpx.h"

inline std::string kpx_frame(const std::string &payload, int passes, const std::string &text, bool last) {
  return kpx_pack_frame(payload, passes, text, last);
}
// A segment with exactly passes layers, however little they save.
inline std::string kpx_segment(const std::string &text, int passes, bool last = true) {
  return kpx_pack_segment(text, passes, last);
}
// A whole file: text cut into segments of segment_size bytes, each with passes layers.
inline std::string kpx_file(const std::string &text, int passes = 3, size_t segment_size = 4096) {
  return kpx_pack(text, segment_size, passes);
}
