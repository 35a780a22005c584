// The extent of a definition, settled once when its list is closed, so that
// the scene pass can skip instances that lie wholly out of view.
#include <algorithm>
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

std::vector<const TypeExtent *> extents_by_list() {
  std::vector<const TypeExtent *> by_list;
  for (const ObjectType *t = ObjectTypeList; t; t = t->next) {
    if (t->extent.radius < 0 || t->dlist < 0) continue;
    if (size_t(t->dlist) >= by_list.size()) by_list.resize(size_t(t->dlist) + 1, nullptr);
    by_list[size_t(t->dlist)] = &t->extent;
  }
  return by_list;
}

float instance_reach(const ObjectInstance *o, const TypeExtent &e) {
  float reach = std::sqrt(e.center[0] * e.center[0] + e.center[1] * e.center[1] + e.center[2] * e.center[2]);
  float scale = 1;
  if (o->scaled != 0) scale = std::max({std::fabs(o->xscale), std::fabs(o->yscale), std::fabs(o->zscale)});
  return (reach + e.radius) * scale;
}

namespace {

// An instance's bounding sphere about its origin; a point when its type's
// extent is not known.
float reach_of(const ObjectInstance *o, const std::vector<const TypeExtent *> &extents) {
  if (o->dlist < 0 || size_t(o->dlist) >= extents.size() || !extents[size_t(o->dlist)]) return 0;
  return instance_reach(o, *extents[size_t(o->dlist)]);
}

}  // namespace

BoundingSphere instances_sphere(const std::vector<const ObjectInstance *> &instances) {
  std::vector<const TypeExtent *> extents = extents_by_list();
  float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (const ObjectInstance *o : instances) {
    float r = reach_of(o, extents), at[3] = {o->x, o->y, o->z};
    for (int a = 0; a < 3; a++) {
      lo[a] = std::min(lo[a], at[a] - r);
      hi[a] = std::max(hi[a], at[a] + r);
    }
  }
  BoundingSphere s;
  float r2 = 0;
  for (int a = 0; a < 3; a++) {
    s.centre[a] = (lo[a] + hi[a]) / 2;
    r2 += (hi[a] - s.centre[a]) * (hi[a] - s.centre[a]);
  }
  s.radius = std::sqrt(r2);
  return s;
}

std::vector<const ObjectInstance *> scene_pass_instances() {
  std::vector<const ObjectInstance *> all;
  for (const ObjectInstance *o = ObjectList; o; o = o->next)
    if (o->bgnfg == 1) all.push_back(o);
  return all;
}
