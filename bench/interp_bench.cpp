// Whole interpretation of a generated script by the real viewer (start-up
// read with -rwfbd, one frame), beside expat merely tokenizing the same tags
// wrapped in one root element. Both are timed as whole processes, in turns.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_scene.h"
#include "paired.h"
#include "run_program.h"

namespace {

// 10^6 tags; QZ_BENCH_SMOKE asks for a size that only shows the run works.
int script_tags() { return getenv("QZ_BENCH_SMOKE") ? 1000 : 1000000; }

// The viewer reading the script and expat tokenizing it, in turns.
void interp(benchmark::State &state) {
  const std::string n = "-n " + std::to_string(script_tags());
  const std::string plain = bench_scene(n), xml = bench_scene(n + " --quoted --root scene");
  if (plain.empty() || xml.empty()) return state.SkipWithError("cannot generate the bench scripts");
  const std::vector<std::string> ours = {QZ3D_BINARY, "-offscreen", "-rwfbd", "-frames", "1", "-fixed_period", "0.05",
                                         plain},
                                 base = {QZ_EXPAT_TOKENIZE, xml};
  const std::string *failed = nullptr;
  time_in_turns(state, [&](bool side) {
    double s = run_seconds(side ? ours : base);
    if (s < 0) failed = side ? &ours[0] : &base[0];
    return s * 1000;
  });
  if (failed) state.SkipWithError(("run failed: " + *failed).c_str());
  state.counters["tags"] = script_tags();
}
BENCHMARK(interp)->Name("interp:paired")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
