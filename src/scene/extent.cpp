// The extent of a definition, settled once when its list is closed, so that
// the scene pass can skip instances that lie wholly out of view.
#include <cmath>

#include "scene/scene.h"

namespace {

// The sphere about the box, a little larger than rounding could make it.
void set_sphere(const float lo[3], const float hi[3], TypeExtent &e) {
  float r2 = 0;
  for (int a = 0; a < 3; a++) {
    e.center[a] = (lo[a] + hi[a]) / 2;
    r2 += (hi[a] - e.center[a]) * (hi[a] - e.center[a]);
  }
  float reach = std::sqrt(r2);
  e.radius = reach + 1e-4f * (reach + std::fabs(e.center[0]) + std::fabs(e.center[1]) + std::fabs(e.center[2])) +
             1e-6f;
}

}  // namespace

void measure_type_extent(ObjectType *type, const float lo[3], const float hi[3], const LightingLeft &left) {
  TypeExtent &e = type->extent;
  e = TypeExtent{};
  if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return;  // no geometry
  set_sphere(lo, hi, e);
  e.left = left;
}
