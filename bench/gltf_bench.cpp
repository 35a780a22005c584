// Exporting the 10^4-instance scale scene over 60 s as glTF, against the
// viewer rendering one frame per second of the same 60 s headless; both are
// whole runs of the program, so reading the script counts on either side.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "paired.h"
#include "run_program.h"

namespace {

bool smoke() { return getenv("QZ_BENCH_SMOKE") != nullptr; }

const std::string script_path = "/tmp/qz3d_gltf_bench.dat";
const std::string glb_path = "/tmp/qz3d_gltf_bench.glb";

bool bench_script() {
  static bool ready = system(("python3 " + std::string(QZ_GEN_SCENE) + " --scene scale --side " +
                              (smoke() ? "10" : "100") + " -o " + script_path)
                                 .c_str()) == 0;
  return ready;
}

// Milliseconds of one run, or a negative value when it failed.
double run_ms(const std::vector<std::string> &args) { return 1000 * run_seconds(args); }

std::string seconds() { return smoke() ? "5" : "60"; }

// The export at the viewer's default 25 frames a second.
std::vector<std::string> export_run() {
  return {QZ3D_BINARY, "-offscreen", "-fixed_period", "0.04", "-frames", std::to_string(std::stoi(seconds()) * 25),
          "-gltf", glb_path, script_path};
}

void gltf_export(benchmark::State &state) {
  if (!bench_script()) return state.SkipWithError("cannot generate the bench script");
  const std::vector<std::string> ours = export_run(),
                                 base = {QZ3D_BINARY, "-offscreen", "-fixed_period", "1", "-frames", seconds(),
                                         script_path};
  bool failed = false;
  time_in_turns(state, [&](bool side) {
    double ms = run_ms(side ? ours : base);
    failed = failed || ms < 0;
    return ms;
  });
  if (failed) state.SkipWithError("a run of the viewer failed");
  unlink(glb_path.c_str());
}
BENCHMARK(gltf_export)->Name("gltf_export:paired")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The size of the file that export writes.
void gltf_size(benchmark::State &state) {
  if (!bench_script()) return state.SkipWithError("cannot generate the bench script");
  for (auto _ : state) {
    double ms = run_ms(export_run());
    if (ms < 0) return state.SkipWithError("the export failed");
    state.SetIterationTime(ms / 1000);
  }
  struct stat st {};
  stat(glb_path.c_str(), &st);
  state.counters["glb_mib"] = double(st.st_size) / (1024.0 * 1024.0);
  unlink(glb_path.c_str());
}
BENCHMARK(gltf_size)->Name("gltf_size:ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
