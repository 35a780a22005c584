// Seeking in the generated 10^6-tag script, in the viewer itself: a seek back
// to a random time against what a restart costs to reach it (the viewer run
// from 0 with -from at that time, one frame drawn), and a seek forward within
// the read-ahead.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

// The viewer started on the script and played to played_to(), once per process.
void start_viewer() {
  static bool started = false;
  if (started) return;
  started = true;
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

}  // namespace
