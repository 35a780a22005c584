// One delivery of the tag reader, compared as a whole in table tests.
#pragma once

#include <ostream>
#include <string>

struct Delivery {
  std::string tag, contents;
  int active;
  bool operator==(const Delivery &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Delivery &d) {
  return os << "{\"" << d.tag << "\", \"" << d.contents << "\", " << d.active << "}";
}
