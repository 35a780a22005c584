// The compressed-file writer: each segment's text is coded by layers of
// byte-pair substitution, the inverse of the decoder in kpx.cpp.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/kpx.h"

namespace {

constexpr int KPX_MIN_PAIR_COUNT = 4;  // a code costs 3 header bytes, so it must save more
constexpr int KPX_CODES_PER_ROUND = 24;  // codes chosen between two recounts of the pairs

using Pair = std::pair<int, int>;

struct Layer {
  std::vector<uint8_t> text;  // being coded: original bytes and code bytes
  bool is_code[256] = {};
  std::vector<uint8_t> spare;  // bytes absent from the layer's input, not yet used
  std::string header;         // the code entries so far (K, A, B)
  int codes = 0;
};

// How often each pair of two original bytes occurs, a run such as "aaa"
// counted as one pair, since coding consumes its bytes two at a time.
std::vector<int> count_pairs(const Layer &layer) {
  std::vector<int> counts(65536, 0);
  const std::vector<uint8_t> &t = layer.text;
  for (size_t i = 0; i + 1 < t.size(); i++) {
    if (layer.is_code[t[i]] || layer.is_code[t[i + 1]]) continue;
    counts[t[i] << 8 | t[i + 1]]++;
    if (t[i] == t[i + 1]) i++;
  }
  return counts;
}

// The most frequent pairs worth a code; two chosen pairs never compete for
// the byte between them ("abc" with both "ab" and "bc").
std::vector<Pair> choose_pairs(const std::vector<int> &counts, size_t limit) {
  std::vector<int> ranked;
  for (int p = 0; p < 65536; p++)
    if (counts[p] >= KPX_MIN_PAIR_COUNT) ranked.push_back(p);
  std::sort(ranked.begin(), ranked.end(), [&](int a, int b) { return counts[a] > counts[b] || (counts[a] == counts[b] && a < b); });
  std::vector<Pair> chosen;
  bool starts[256] = {}, ends[256] = {};
  for (int p : ranked) {
    if (chosen.size() >= limit) break;
    int a = p >> 8, b = p & 0xff;
    if (ends[a] || starts[b]) continue;
    chosen.push_back({a, b});
    starts[a] = ends[b] = true;
  }
  return chosen;
}

// Replaces the chosen pairs, left to right, by fresh code bytes.
void substitute(Layer &layer, const std::vector<Pair> &pairs) {
  std::array<int, 65536> code;
  code.fill(-1);
  for (const Pair &p : pairs) {
    uint8_t k = layer.spare.back();
    layer.spare.pop_back();
    code[p.first << 8 | p.second] = k;
    layer.header += char(k);
    layer.header += char(p.first);
    layer.header += char(p.second);
    layer.codes++;
  }
  std::vector<uint8_t> &t = layer.text;
  size_t out = 0;
  for (size_t i = 0; i < t.size(); i++) {
    int k = i + 1 < t.size() && !layer.is_code[t[i]] && !layer.is_code[t[i + 1]] ? code[t[i] << 8 | t[i + 1]] : -1;
    if (k >= 0) {
      t[out++] = uint8_t(k);
      i++;
    } else {
      t[out++] = t[i];
    }
  }
  t.resize(out);
  for (const Pair &p : pairs) layer.is_code[uint8_t(code[p.first << 8 | p.second])] = true;
}

}  // namespace

std::string kpx_pack_layer(const std::string &text) {
  Layer layer;
  layer.text.assign(text.begin(), text.end());
  bool present[256] = {};
  for (unsigned char c : text) present[c] = true;
  for (int b = 255; b >= 0; b--)
    if (!present[b]) layer.spare.push_back(uint8_t(b));
  // The escape byte is absent from the text, so no literal ever needs it.
  uint8_t escape = layer.spare.empty() ? 0 : layer.spare.back();
  if (!layer.spare.empty()) layer.spare.pop_back();
  while (!layer.spare.empty() && layer.codes < 255) {
    size_t room = std::min({layer.spare.size(), size_t(255 - layer.codes), size_t(KPX_CODES_PER_ROUND)});
    std::vector<Pair> pairs = choose_pairs(count_pairs(layer), room);
    if (pairs.empty()) break;
    substitute(layer, pairs);
  }
  std::string out;
  out += char(escape);
  out += char(layer.codes);
  out += layer.header;
  out += '[';
  out.append(layer.text.begin(), layer.text.end());
  return out;
}

std::string kpx_pack_frame(const std::string &payload, int passes, const std::string &text, bool last) {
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

std::string kpx_pack_segment(const std::string &text, int passes, bool last) {
  std::string payload = text;
  int done = 0;
  for (; passes == KPX_PACK_AUTO ? done < 255 : done < passes; done++) {
    std::string coded = kpx_pack_layer(payload);
    if (passes == KPX_PACK_AUTO && coded.size() >= payload.size()) break;
    payload = std::move(coded);
  }
  return kpx_pack_frame(payload, done, text, last);
}

std::string kpx_pack(const std::string &data, size_t segment_size, int passes) {
  // Half the decoder's limit leaves room for the headers of forced layers
  // within the three length bytes.
  segment_size = std::clamp(segment_size, size_t(1), size_t(QZ_KPX_SEGMENT_LIMIT / 2));
  std::string out;
  size_t at = 0;
  do {  // even empty data is one (empty) segment
    std::string part = data.substr(at, segment_size);
    at += segment_size;
    out += kpx_pack_segment(part, passes, at >= data.size());
  } while (at < data.size());
  return out;
}
