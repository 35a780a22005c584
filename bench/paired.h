// Timing both sides of a figure in turns within one run. Measured one after
// the other, each side's median moves by 10-20% between repetitions on a
// shared machine; in turns, a slow spell weighs on both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

// Milliseconds that work() takes.
template <class Work>
double milliseconds_of(Work work) {
  auto begin = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// Each iteration runs timed(true) for our side and timed(false) for the base,
// each first every other time; timed returns the milliseconds it measured.
// Each side's milliseconds per iteration become the counters "ours" and
// "base", which bench/run compares; the iteration's time is the pair's, for
// benchmarks registered with UseManualTime.
template <class Timed>
void time_in_turns(benchmark::State &state, Timed timed) {
  double ours = 0, base = 0;
  bool ours_first = true;
  for (auto _ : state) {
    double first = timed(ours_first), second = timed(!ours_first);
    ours += ours_first ? first : second;
    base += ours_first ? second : first;
    state.SetIterationTime((first + second) / 1000);
    ours_first = !ours_first;
  }
  state.counters["ours"] = ours / double(state.iterations());
  state.counters["base"] = base / double(state.iterations());
}
