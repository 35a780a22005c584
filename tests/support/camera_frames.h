// Reading captured frames of the camera features: blobs of a primary
// colour, the overlay's yellow labels and the grey ground grid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support.h"

// The small frames the camera tests capture.
constexpr int frame_width = 200, frame_height = 125;

struct Blob {
  int count = 0;
  double x = 0, y = 0;  // centroid, y from the top
  int left = frame_width, right = -1, top = frame_height, bottom = -1;
};

// The pixels in which colour channel c clearly outweighs the others.
inline Blob blob_of(const Ppm &p, int c) {
  Blob b;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      if (!dominated_by(p.at(x, y), c)) continue;
      b.count++;
      b.x += x;
      b.y += y;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
  if (b.count) b.x /= b.count, b.y /= b.count;
  return b;
}

inline bool centred(const Blob &b) {
  return b.count > 0 && std::fabs(b.x - frame_width / 2.0) < 3 && std::fabs(b.y - frame_height / 2.0) < 3;
}

// The overlay's yellow label text in the top left corner.
inline int label_pixels(const Ppm &p) {
  int n = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 140; x++) {
      const unsigned char *q = p.at(x, y);
      if (q[0] > 150 && q[1] > 130 && q[2] < 60) n++;
    }
  return n;
}

// Grey grid pixels: the three channels alike and neither black nor white.
inline int grey_pixels(const Ppm &p) {
  int n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const unsigned char *q = p.at(x, y);
      if (q[0] > 40 && q[0] < 200 && std::abs(q[0] - q[1]) < 8 && std::abs(q[0] - q[2]) < 8) n++;
    }
  return n;
}
