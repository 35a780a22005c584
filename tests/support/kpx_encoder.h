// A small encoder for compressed files, so that tests can make them from
// text: each pass replaces frequent byte pairs by unused bytes.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One layer: escape byte, pair codes, "[", coded text.
inline std::string kpx_encode_layer(const std::string &text) {
  bool used[256] = {};
  for (unsigned char c : text) used[c] = true;
  std::vector<int> unused;
  for (int b = 0; b < 256; b++)
    if (!used[b]) unused.push_back(b);
  int escape = unused.empty() ? 0 : unused.front();
  if (!unused.empty()) unused.erase(unused.begin());
  std::map<std::pair<int, int>, int> counts;
  for (size_t i = 0; i + 1 < text.size(); i++)
    counts[{(unsigned char)text[i], (unsigned char)text[i + 1]}]++;
  std::vector<std::pair<int, std::pair<int, int>>> ranked;
  for (auto &[pair, n] : counts)
    if (n >= 2) ranked.push_back({n, pair});
  std::sort(ranked.rbegin(), ranked.rend());
  std::map<std::pair<int, int>, int> code;
  std::string out;
  out += char(escape);
  size_t ncodes = std::min({ranked.size(), unused.size(), size_t(200)});
  out += char(ncodes);
  for (size_t k = 0; k < ncodes; k++) {
    code[ranked[k].second] = unused[k];
    out += char(unused[k]);
    out += char(ranked[k].second.first);
    out += char(ranked[k].second.second);
  }
  out += '[';
  for (size_t i = 0; i < text.size();) {
    int a = (unsigned char)text[i];
    if (i + 1 < text.size() && ncodes > 0) {
      auto it = code.find({a, (unsigned char)text[i + 1]});
      if (it != code.end()) {
        out += char(it->second);
        i += 2;
        continue;
      }
    }
    if (a == escape && ncodes > 0) out += char(escape);
    out += char(a);
    i++;
  }
  return out;
}

// One segment whose payload is given as it stands, with the checksum of text.
inline std::string kpx_frame(const std::string &payload, int passes, const std::string &text, bool last) {
  unsigned sum = 0;
  for (unsigned char c : text) sum += c;
  std::string s = "eb";
  s += char(passes);
  s += char((payload.size() >> 16) & 0xff);
  s += char((payload.size() >> 8) & 0xff);
  s += char(payload.size() & 0xff);
  s += payload;
  s += char(sum & 0xff);
  s += last ? ']' : '[';
  return s;
}

inline std::string kpx_segment(const std::string &text, int passes, bool last = true) {
  std::string payload = text;
  for (int p = 0; p < passes; p++) payload = kpx_encode_layer(payload);
  return kpx_frame(payload, passes, text, last);
}

// A whole file: text cut into segments of segment_size bytes.
inline std::string kpx_file(const std::string &text, int passes = 3, size_t segment_size = 4096) {
  std::string out;
  size_t at = 0;
  do {
    std::string part = text.substr(at, segment_size);
    at += segment_size;
    out += kpx_segment(part, passes, at >= text.size());
  } while (at < text.size());
  return out;
}
