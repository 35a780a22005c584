// Seeking in the generated 10^6-tag script, in the viewer itself: a seek back
// to a random time against what a restart costs to reach it (the viewer run
// from 0 with -from at that time, one frame drawn), a seek forward within
// the read-ahead, and the checkpoints: a seek back from them against the
// same seek reading the script from 0, their memory against the scene's,
// and frames played with them against frames without.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "image/image.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "paired.h"

namespace {

bool smoke() { return getenv("QZ_BENCH_SMOKE") != nullptr; }

int script_tags() { return smoke() ? 2000 : 1000000; }
// How far the viewer has played before it seeks (the script's timed tags
// start 0.01 s apart, so 10^6 tags span about 10^4 s).
double played_to() { return smoke() ? 5 : 1000; }
constexpr int kSeeks = 20;

const std::string script_path = "/tmp/qz3d_seek_bench.dat";
const char *const kPeriod = "0.1";

bool bench_script() {
  static bool ready = system(("python3 " + std::string(QZ_GEN_SCENE) + " -n " + std::to_string(script_tags()) +
                              " -o " + script_path)
                                 .c_str()) == 0;
  return ready;
}

// The viewer's messages would mix with the benchmark's report on standard output.
template <class Work>
void quietly(Work work) {
  fflush(stdout);
  int console = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  work();
  fflush(stdout);
  dup2(console, 1);
  close(console);
}

void frames_until_reached(double t) {
  QZ_seek_request = t;
  quietly([] {
    while (QZ_seek_request >= 0) DisplayFunct();
  });
}

double seek_ms(double t) {
  QZ_seek_request = t;
  double ms = 0;
  quietly([&] { ms = milliseconds_of(DisplayFunct); });
  return ms;
}

// The viewer started on the script and played to played_to(), once per
// process or after the viewer was let go.
bool viewer_started = false;
void start_viewer() {
  if (viewer_started) return;
  viewer_started = true;
  std::string args[] = {"qz3d", "-offscreen", "-fixed_period", kPeriod, script_path};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  quietly([&] { QZ_Init(int(argv.size()), argv.data()); });
  frames_until_reached(played_to());
}

// Milliseconds of the viewer run from 0 up to t, one frame drawn there.
double restart_ms(double t) {
  std::string from = std::to_string(t);
  const char *argv[] = {QZ3D_BINARY, "-offscreen", "-fixed_period", kPeriod, "-from", from.c_str(),
                        "-frames", "1", script_path.c_str(), nullptr};
  return milliseconds_of([&] {
    pid_t pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(127);
      execv(argv[0], const_cast<char **>(argv));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  });
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Twenty random times before the furthest point played, each sought back to
// from there and reached by a restart, in turns.
void seek_back(benchmark::State &state) {
  if (!bench_script()) return state.SkipWithError("cannot generate the bench script");
  start_viewer();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> when(0, played_to());
  std::vector<double> ours, base, ratios;
  for (auto _ : state) {
    for (int k = 0; k < kSeeks; k++) {
      double t = when(rng);
      ours.push_back(seek_ms(t));
      base.push_back(restart_ms(t));
      ratios.push_back(ours.back() / base.back());
      frames_until_reached(played_to());
    }
  }
  state.counters["ours"] = median(ours);
  state.counters["base"] = median(base);
  state.counters["worst_ratio"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["worst_ms"] = *std::max_element(ours.begin(), ours.end());
}
BENCHMARK(seek_back)->Name("seek_back:paired")->Iterations(1)->Unit(benchmark::kMillisecond);

// Seeks 20 s ahead, within the 25 s the files are read ahead, from random
// times before the furthest point played.
void seek_forward(benchmark::State &state) {
  if (!bench_script()) return state.SkipWithError("cannot generate the bench script");
  start_viewer();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> when(0, std::max(1.0, played_to() - 20));
  std::vector<double> ms;
  for (auto _ : state) {
    for (int k = 0; k < kSeeks; k++) {
      frames_until_reached(when(rng));
      ms.push_back(seek_ms(Tnow + 20));
    }
  }
  state.counters["median_ms"] = median(ms);
  state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(seek_forward)->Name("seek_forward:ours")->Iterations(1)->Unit(benchmark::kMillisecond);

// The seek back to t from the checkpoints, and the same seek with none, which
// reads the script from 0 up to t: the goal is the larger of 20 ms and a
// tenth of that.
void seek_back_checkpoints(benchmark::State &state) {
  if (!bench_script()) return state.SkipWithError("cannot generate the bench script");
  start_viewer();
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> when(0, played_to());
  std::vector<double> ours, goal_ratios;
  for (auto _ : state) {
    for (int k = 0; k < kSeeks; k++) {
      double t = when(rng);
      checkpoint_reset();
      double from_zero = seek_ms(t);
      frames_until_reached(0);  // from 0 again, keeping checkpoints all the way
      frames_until_reached(played_to());
      ours.push_back(seek_ms(t));
      goal_ratios.push_back(ours.back() / std::max(20.0, 0.1 * from_zero));
      frames_until_reached(played_to());
    }
  }
  state.counters["median_ms"] = median(ours);
  state.counters["worst_ms"] = *std::max_element(ours.begin(), ours.end());
  state.counters["median_goal_ratio"] = median(goal_ratios);
  state.counters["worst_goal_ratio"] = *std::max_element(goal_ratios.begin(), goal_ratios.end());
}
BENCHMARK(seek_back_checkpoints)->Name("seek_back_checkpoints:ours")->Iterations(1)->Unit(benchmark::kMillisecond);

// Drawn frames from played_to() on, with checkpoints kept and without, in
// turns; a seek back from the checkpoints returns to the same start each time.
void checkpoint_frames(benchmark::State &state) {
  if (!bench_script()) return state.SkipWithError("cannot generate the bench script");
  start_viewer();
  // 100 s of the script: longer than the stretch between two checkpoints,
  // so that the frames with checkpoints on pay for taking some.
  const int frames = smoke() ? 10 : 1000;
  frames_until_reached(played_to() - 1);  // from here on checkpoints are kept
  frames_until_reached(played_to());
  time_in_turns(state, [&](bool ours) {
    frames_until_reached(played_to());
    QZ_checkpoints = ours;
    double ms = 0;
    quietly([&] {
      ms = milliseconds_of([&] {
        for (int k = 0; k < frames; k++) DisplayFunct();
      });
    });
    QZ_checkpoints = 1;
    return ms / frames;
  });
}
BENCHMARK(checkpoint_frames)->Name("seek_checkpoint_frame:paired")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// What malloc has handed out and not had back, its mapped chunks included:
// a checkpoint's or the scene's largest blocks are mapped rather than carved
// from the heap.
double heap_kib() {
  struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / 1024;
}

// What the checkpoints of the whole stretch to played_to() hold on the heap,
// against what the scene holds there: each measured as what letting it go
// gives back (the window and its context are let go after both). The
// viewer is started again by whatever runs next.
void checkpoint_memory(benchmark::State &state) {
  if (!bench_script()) return state.SkipWithError("cannot generate the bench script");
  start_viewer();
  double with_checkpoints = 0, scene_only = 0, nothing = 0;
  size_t kept = 0;
  CheckpointBytes own;
  for (auto _ : state) {
    frames_until_reached(0);
    frames_until_reached(played_to());
    with_checkpoints = heap_kib();
    kept = checkpoints_kept();
    own = checkpoint_bytes_by_part();
    checkpoint_reset();
    scene_only = heap_kib();
    scene_delete_lists();  // the scene's lists and textures are its own memory too
    image_delete_textures();
    quietly(reset_all_but_platform);
    nothing = heap_kib();
    platform_reset();
    viewer_started = false;
  }
  state.counters["ours"] = with_checkpoints - scene_only;
  state.counters["base"] = scene_only - nothing;
  state.counters["kept"] = double(kept);
  // What the checkpoints count of their own, in all and by part.
  std::pair<const char *, size_t> parts[] = {{"own_instances_kib", own.instances}, {"own_queued_kib", own.queued},
                                             {"own_moving_kib", own.moving},       {"own_newest_kib", own.newest},
                                             {"own_rest_kib", own.rest}};
  size_t own_bytes = 0;
  for (const auto &[name, bytes] : parts) {
    state.counters[name] = double(bytes) / 1024;
    own_bytes += bytes;
  }
  state.counters["own_count_kib"] = double(own_bytes) / 1024;
}
BENCHMARK(checkpoint_memory)->Name("seek_checkpoint_memory:paired")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
