// Cost per event of the timeline as scripts grow: scheduling, realization
// (with replacement of running motions and removal of instances) and the
// frame that ends every motion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "scene/scene.h"
#include "timeline/timeline.h"

static std::vector<ObjectInstance *> instances;

// One definition and as many placed instances as the largest case needs.
static void build_scene(size_t count) {
  if (instances.size() >= count) return;
  if (instances.empty()) {
    ObjectType *type = new ObjectType;
    type->name = strdup("block");
    type->dlist = N_Types++;
    hash_add_item(type, type->name, Types_hashtable);
    type->next = ObjectTypeList;
    ObjectTypeList = type;
  }
  char name[32];
  while (instances.size() < count) {
    snprintf(name, sizeof name, "o%zu", instances.size());
    instances.push_back(add_object(name, "block"));
  }
}

// Mostly in time order, as scripts are written, with a few events a little late.
static double start_of(size_t k) {
  const double dt = 0.001;
  return (k % 5 == 0 && k >= 3 ? k - 3 : k) * dt;
}

static void schedule(size_t events, size_t count) {
  static const int kinds[] = {QZ_MoveEvent, QZ_RotateEvent, QZ_OrbitYEvent, QZ_MoveEvent, QZ_OrbitZEvent};
  size_t removals = std::min(count / 10, events / 20);
  size_t removal_every = removals ? events / removals : 0;
  for (size_t k = 0; k < events; k++) {
    double t = start_of(k);
    ObjectInstance *i = instances[k % count];
    char name[32];
    if (removal_every && k % removal_every == removal_every - 1 && k / removal_every < removals) {
      snprintf(name, sizeof name, "o%zu", (k / removal_every) * 10 % count);
      EnqueueEvent(t, t, make_name_carrier(name), QZ_RemoveObjectEvent, 0, 0, 0, 0, 0, 0);
    } else if (k % 10 == 7) {
      EnqueueBeamEvent(t, t + 5, i, instances[(k + 1) % count], QZ_BeamEvent, 1, 0, 0, 0);
    } else {
      EnqueueEvent(t, t + 5, i, kinds[k % 5], 1, 2, 3, 4, 0.5f, 6);
    }
  }
}

static void BM_TimelineEvents(benchmark::State &state) {
  const size_t events = static_cast<size_t>(state.range(0));
  const size_t count = static_cast<size_t>(state.range(1));
  build_scene(count);
  frame_period = 0.03f;
  for (auto _ : state) {
    state.PauseTiming();
    timeline_reset();
    for (size_t k = 0; k < count; k++) scene_link_instance(instances[k]);
    Tnow = 0;
    state.ResumeTiming();

    schedule(events, count);
    Tnow = start_of(events) + 1;
    while (EventList && Tnow >= EventList->start) RealizeMotion();
    Tnow += 10;
    MoveObjects();  // every motion is over: ends and releases them all
    benchmark::DoNotOptimize(MotionList);
  }
  state.counters["per_event"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_TimelineEvents)
    ->ArgsProduct({{10000, 100000, 1000000}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);
