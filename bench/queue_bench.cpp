// Scale of the event queue: reading move tags whose start times come out of
// order against the same tags in order, the cost per event of realization and
// motion as the queue grows, and the memory a queued event and an instance take.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/app.h"
#include "bench_scene.h"
#include "paired.h"
#include "scene/scene.h"
#include "script/script.h"
#include "timeline/timeline.h"

namespace {

constexpr size_t kInstances = 5000;  // o0 .. o4999

// A smoke run only shows that each figure works: a hundredth of the events.
size_t scaled(size_t n) { return getenv("QZ_BENCH_SMOKE") ? n / 100 : n; }

// Instances made by the realization figure as it needs them.
std::vector<ObjectInstance *> motion_instances;
bool scene_built = false;

// One definition and the instances every figure moves, made once per process.
void build_scene() {
  if (scene_built) return;
  scene_built = true;
  add_object_type("block");
  char name[32];
  for (size_t k = 0; k < kInstances; k++) {
    snprintf(name, sizeof name, "o%zu", k);
    add_object(name, "block");
  }
}

// The realization and memory figures make instances of their own; left in
// place they would lengthen the name chains the reading figures look up, in
// whichever repetitions happen to run after them.
void drop_scene() {
  timeline_reset();
  scene_reset();
  motion_instances.clear();
  scene_built = false;
}

// The script of n moves of the instances, four to each start time (so the
// order among equal starts is exercised too), in start order or shuffled.
// Written by the generator once per process: out of this process, it leaves
// no heap of freed tag strings for the timed reads to consolidate.
std::string move_script(size_t n, bool shuffled) {
  return bench_scene("--scene moves -n " + std::to_string(n) + " --instances " + std::to_string(kInstances) +
                     (shuffled ? " --shuffled --seed 42" : ""));
}

// The reader reports its lead time every few thousand tags; those lines
// would land among the benchmark's own output.
struct QuietStdout {
  int saved;
  QuietStdout() {
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
};

// Both scripts are read in turns; the viewer's queue is emptied between reads.
void read_moves(benchmark::State &state) {
  const size_t n = scaled(static_cast<size_t>(state.range(0)));
  build_scene();
  rwfbd = 1;  // the whole file in one pass
  const std::string shuffled = move_script(n, true), sorted = move_script(n, false);
  if (shuffled.empty() || sorted.empty()) return state.SkipWithError("cannot generate the bench scripts");
  QuietStdout quiet;
  time_in_turns(state, [&](bool ours) {
    double ms = milliseconds_of([&] { QZ3D_ReadFile((ours ? shuffled : sorted).c_str()); });
    timeline_reset();
    return ms;
  });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(read_moves)->Name("queue_shuffled:paired")->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

// n events over n / 20 instances, due in order: each frame realizes ten of
// them and steps about a hundred motions. Reported per event.
void schedule_motions(size_t n, double dt) {
  static const int kinds[] = {QZ_MoveEvent, QZ_RotateEvent, QZ_MoveEvent, QZ_OrbitYEvent};
  char name[32];
  while (motion_instances.size() < n / 20) {
    snprintf(name, sizeof name, "r%zu", motion_instances.size());
    motion_instances.push_back(add_object(name, "block"));
  }
  for (size_t k = 0; k < n; k++) {
    double t = static_cast<double>(k) * dt;
    EnqueueEvent(t, t + 100 * dt, motion_instances[k % (n / 20)], kinds[k % 4], 1, 2, 3, 4, 0.5f, 6);
  }
}

// Realizes 10^6 events in all (a smoke run 10^4) in runs of n, and
// returns the milliseconds taken, the scheduling of each run left out.
double realize_in_runs(size_t n) {
  n = scaled(n);
  const size_t total = scaled(1000000);
  const double dt = 0.001;
  double ms = 0;
  for (size_t run = 0; run < total / n; run++) {
    timeline_reset();
    Tnow = 0;
    frame_period = static_cast<float>(10 * dt);
    schedule_motions(n, dt);
    ms += milliseconds_of([] {
      while (EventList || MotionList) {
        MoveObjects();
        Tnow += frame_period;
        while (EventList && Tnow >= EventList->start) RealizeMotion();
      }
    });
  }
  return ms;
}

// Runs of 10^6 events against runs of 10^4, in turns.
void realize(benchmark::State &state) {
  build_scene();
  time_in_turns(state, [](bool ours) { return realize_in_runs(ours ? 1000000 : 10000); });
  drop_scene();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scaled(1000000)));
}
BENCHMARK(realize)->Name("realize:paired")->UseManualTime()->Unit(benchmark::kMillisecond);

// Large blocks are mapped apart from the heap; both are in use.
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_Memory(benchmark::State &state) {
  build_scene();
  constexpr size_t kEvents = 200000, kNew = 50000;
  static size_t made = 0;
  double per_event = 0;
  // Over every repetition: the name index grows by doubling, so one
  // repetition alone may see no growth of it at all.
  size_t instance_bytes = 0, instances = 0;
  for (auto _ : state) {
    timeline_reset();
    size_t before = heap_in_use();
    for (size_t k = 0; k < kEvents; k++)
      EnqueueEvent(static_cast<double>(k), k + 1.0, nullptr, QZ_MoveEvent, 1, 2, 3, 0, 0, 0);
    per_event = static_cast<double>(heap_in_use() - before) / kEvents;
    timeline_reset();
    before = heap_in_use();
    char name[32];
    for (size_t k = 0; k < kNew; k++, made++) {
      snprintf(name, sizeof name, "inst%zu", made);
      add_object(name, "block");
    }
    instance_bytes += heap_in_use() - before;
    instances += kNew;
  }
  drop_scene();
  state.counters["bytes_per_event"] = per_event;
  state.counters["bytes_per_instance"] = static_cast<double>(instance_bytes) / static_cast<double>(instances);
}
BENCHMARK(BM_Memory)->Name("memory:ours")->Unit(benchmark::kMillisecond);

}  // namespace
