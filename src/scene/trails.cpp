// Trails: each trailed instance's recent positions, sampled on the
// simulation clock, in a ring of bounded size.
#include <algorithm>

#include "core/settings.h"
#include "scene/scene.h"

TrailSet QZ_trails;

namespace {

// A twentieth of the instance's size: closer points add nothing to the line.
float min_step_of(int dlist) {
  for (const ObjectType *t = ObjectTypeList; t; t = t->next)
    if (t->dlist == dlist) return t->extent.radius > 0 ? t->extent.radius / 20 : 0;
  return 0;
}

Trail *trail_of(const ObjectInstance *obj) {
  auto at = QZ_trails.index.find(obj);
  return at == QZ_trails.index.end() ? nullptr : &QZ_trails.trails[at->second];
}

// A fresh trail for obj, which has none; it starts at the next sample.
Trail &add_trail(ObjectInstance *obj, const TrailStyle &style) {
  Trail trail;
  trail.obj = obj;
  trail.style = style;
  trail.min_step = min_step_of(obj->dlist);
  trail.jumps = obj->jumps;
  QZ_trails.index[obj] = QZ_trails.trails.size();
  QZ_trails.trails.push_back(std::move(trail));
  return QZ_trails.trails.back();
}

}  // namespace

// The last trail takes the place of the one dropped.
void trail_forget(const ObjectInstance *obj) {
  auto at = QZ_trails.index.find(obj);
  if (at == QZ_trails.index.end()) return;
  size_t k = at->second;
  QZ_trails.index.erase(at);
  if (k + 1 != QZ_trails.trails.size()) {
    QZ_trails.trails[k] = std::move(QZ_trails.trails.back());
    QZ_trails.index[QZ_trails.trails[k].obj] = k;
  }
  QZ_trails.trails.pop_back();
}

namespace {

const TrailKind *kind_of_list(int dlist) {
  for (const TrailKind &k : QZ_trails.kinds)
    if (k.dlist == dlist) return &k;
  return nullptr;
}

// The oldest point may go once it is older than the length and the line no
// longer runs from it: when the one after it is, or breaks.
void update_watch(Trail &trail) {
  if (trail.count == 0)
    trail.watch = INFINITY;
  else if (trail.count == 1 || trail.point(1).breaks)
    trail.watch = trail.point(0).t;
  else
    trail.watch = trail.point(1).t;
}

void clear_points(Trail &trail) {
  trail.ring.clear();
  trail.first = trail.count = 0;
  update_watch(trail);
}

// ---- The ring ----

void put_point(Trail &trail, const TrailPoint &p) {
  std::vector<TrailPoint> &ring = trail.ring;
  if (trail.count == ring.size() && ring.size() < QZ_TRAIL_POINTS) {
    std::rotate(ring.begin(), ring.begin() + long(trail.first), ring.end());  // oldest first again
    trail.first = 0;
    ring.push_back(p);
    trail.count++;
    return;
  }
  if (trail.count == ring.size()) {  // full: the oldest point goes
    ring[trail.first] = p;
    trail.first = (trail.first + 1) % ring.size();
    return;
  }
  ring[(trail.first + trail.count) % ring.size()] = p;
  trail.count++;
}

void push_point(Trail &trail, const TrailPoint &p) {
  bool full = trail.count == QZ_TRAIL_POINTS;
  put_point(trail, p);
  trail.last = p;
  if (full || trail.count <= 2) update_watch(trail);
}

void drop_oldest(Trail &trail) {
  trail.first = (trail.first + 1) % trail.ring.size();
  trail.count--;
}

// Points older than the trail's length go, but for the last one before it,
// from which the line still runs into the length, unless no line does.
void drop_old_points(Trail &trail) {
  double cutoff = Tnow - double(trail.style.length);
  if (trail.watch > cutoff) return;
  while (trail.count >= 2 && trail.point(1).t <= cutoff) drop_oldest(trail);
  if (trail.count > 0 && trail.point(0).t <= cutoff) {
    bool line_goes_on = trail.count >= 2 ? !trail.point(1).breaks : trail_reaches_instance(trail);
    if (!line_goes_on) drop_oldest(trail);
  }
  update_watch(trail);
}

bool far_enough(const Trail &trail, const ObjectInstance *o) {
  const TrailPoint &last = trail.last;
  if (Tnow - last.t < double(trail.style.length) / double(QZ_TRAIL_POINTS - 2)) return false;
  float dx = o->x - last.x, dy = o->y - last.y, dz = o->z - last.z;
  return dx * dx + dy * dy + dz * dz > trail.min_step * trail.min_step;
}

void sample(Trail &trail) {
  ObjectInstance *o = trail.obj;
  if (!trail.on) return;
  if (!scene_has_instance(o)) {
    trail.broken = 1;
  } else {
    if (o->jumps != trail.jumps) trail.broken = 1;
    trail.jumps = o->jumps;
    bool starts = trail.broken || trail.count == 0;
    if (starts || far_enough(trail, o)) {
      push_point(trail, {Tnow, o->x, o->y, o->z, starts ? 1 : 0});
      trail.broken = 0;
    }
  }
  drop_old_points(trail);
}

// Instances of trailed types that have no trail yet get their type's.
void adopt_kind_instances() {
  if (QZ_trails.kinds.empty()) return;
  for (ObjectInstance *o = ObjectList; o; o = o->next) {
    const TrailKind *kind = kind_of_list(o->dlist);
    if (kind && !trail_of(o)) add_trail(o, kind->style);
  }
}

}  // namespace

void trail_on(ObjectInstance *obj, const TrailStyle &style) {
  Trail *trail = trail_of(obj);
  if (!trail) trail = &add_trail(obj, style);
  trail->style = style;
  trail->on = 1;
}

// One of a trailed type stays out of its type's trails.
void trail_off(ObjectInstance *obj) {
  if (!kind_of_list(obj->dlist)) {
    trail_forget(obj);
    return;
  }
  Trail *trail = trail_of(obj);
  if (!trail) trail = &add_trail(obj, {});
  trail->on = 0;
  clear_points(*trail);
}

void kind_trail_on(const ObjectType *type, const TrailStyle &style) {
  auto kind = std::find_if(QZ_trails.kinds.begin(), QZ_trails.kinds.end(),
                           [type](const TrailKind &k) { return k.dlist == type->dlist; });
  if (kind == QZ_trails.kinds.end())
    QZ_trails.kinds.push_back({type->dlist, style});
  else
    kind->style = style;
  for (Trail &trail : QZ_trails.trails) {
    if (trail.obj->dlist != type->dlist) continue;
    trail.style = style;
    trail.on = 1;
  }
}

void kind_trail_off(const ObjectType *type) {
  std::erase_if(QZ_trails.kinds, [type](const TrailKind &k) { return k.dlist == type->dlist; });
  std::vector<const ObjectInstance *> of_type;
  for (const Trail &trail : QZ_trails.trails)
    if (trail.obj->dlist == type->dlist) of_type.push_back(trail.obj);
  for (const ObjectInstance *obj : of_type) trail_forget(obj);
}

void sample_trails() {
  adopt_kind_instances();
  for (Trail &trail : QZ_trails.trails) sample(trail);
}

bool trail_reaches_instance(const Trail &trail) {
  return trail.on && !trail.broken && trail.count > 0 && scene_has_instance(trail.obj) &&
         trail.obj->jumps == trail.jumps;
}

void trails_reset() { QZ_trails = TrailSet{}; }
