// Compressed script reading against its natural yardsticks: the read
// overhead against gzip -d of the same text, the peak memory against the
// plain read, and the segment decoder against zlib's inflate.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_scene.h"
#include "input/kpx.h"
#include "support/kpx_encoder.h"

namespace {

bool smoke() { return getenv("QZ_BENCH_SMOKE") && std::string(getenv("QZ_BENCH_SMOKE")) == "1"; }

void save(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The generated script (one definition, then instances each followed by a
// move of it) as plain, compressed (one layer, 4 MB segments) and gzip
// files, made once per process.
struct Files {
  std::string text, plain, kpx, gz;
};

const Files &files() {
  static Files f = [] {
    Files f;
    f.plain = bench_scene(smoke() ? "--scene pairs -n 20000" : "--scene pairs -n 400000");
    if (f.plain.empty()) abort();
    std::ostringstream text;
    text << std::ifstream(f.plain, std::ios::binary).rdbuf();
    f.text = text.str();
    f.kpx = bench_dir() + "/script.kpx";
    f.gz = bench_dir() + "/script.gz";
    save(f.kpx, kpx_file(f.text, 1, 4 << 20));
    if (system(("gzip -c " + f.plain + " > " + f.gz).c_str()) != 0) abort();
    return f;
  }();
  return f;
}

// Whole-process runs per repetition, fixed: the library would otherwise
// size the count from a difference of two noisy times, which can come out
// near zero or below and ask for hundreds of runs.
constexpr int kProcessRuns = 3;

// The settings every whole-process figure shares: its time is what the runs report.
void process_figure(benchmark::internal::Benchmark *b) {
  b->UseManualTime()->Iterations(kProcessRuns)->Unit(benchmark::kMillisecond);
}

struct Run {
  double seconds;
  long peak_kib;
};

// Runs argv with its output discarded; the child's processor time (steadier
// than wall time on a shared machine) and peak RSS.
Run run_child(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto seconds = [](const timeval &t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

Run read_script(const std::string &path) {
  return run_child({QZ3D_BINARY, "-offscreen", "-frames", "1", "-fixed_period", "0.1", "-rwfbd", path});
}

void BM_KpxOverhead_Ours(benchmark::State &state) {
  const Files &f = files();
  for (auto _ : state) state.SetIterationTime(read_script(f.kpx).seconds - read_script(f.plain).seconds);
}
BENCHMARK(BM_KpxOverhead_Ours)->Name("kpx_overhead:ours")->Apply(process_figure);

void BM_KpxOverhead_Base(benchmark::State &state) {
  const Files &f = files();
  for (auto _ : state) state.SetIterationTime(run_child({"gzip", "-d", "-c", f.gz}).seconds);
}
BENCHMARK(BM_KpxOverhead_Base)->Name("kpx_overhead:base")->Apply(process_figure);

void peak_of(benchmark::State &state, const std::string &path) {
  long peak = 0;
  for (auto _ : state) {
    Run r = read_script(path);
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peak_kib);
  }
  state.counters["peak_kib"] = double(peak);
}

void BM_KpxMemory_Ours(benchmark::State &state) { peak_of(state, files().kpx); }
BENCHMARK(BM_KpxMemory_Ours)->Name("kpx_memory:ours")->Apply(process_figure);

void BM_KpxMemory_Base(benchmark::State &state) { peak_of(state, files().plain); }
BENCHMARK(BM_KpxMemory_Base)->Name("kpx_memory:base")->Apply(process_figure);

// The decoder alone: one 4 MB text in one segment of one layer, decoded whole.
const std::string &segment_text() {
  static std::string text = files().text.substr(0, size_t(4) << 20);
  return text;
}

void BM_KpxDecoder_Ours(benchmark::State &state) {
  static std::string path = files().kpx + ".seg";
  save(path, kpx_segment(segment_text(), 1));
  for (auto _ : state) {
    unsigned char *buf = nullptr;
    long size = 0;
    if (!QZKpx_Decompress_File2Buffer(path.c_str(), &buf, &size)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(buf);
    delete[] buf;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(segment_text().size()));
}
BENCHMARK(BM_KpxDecoder_Ours)->Name("kpx_decoder:ours")->Unit(benchmark::kMillisecond);

void BM_KpxDecoder_Base(benchmark::State &state) {
  const std::string &text = segment_text();
  std::vector<unsigned char> packed(compressBound(text.size()));
  uLongf packed_size = packed.size();
  compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef *>(text.data()), text.size(), 6);
  std::vector<unsigned char> out(text.size());
  for (auto _ : state) {
    uLongf out_size = out.size();
    if (uncompress(out.data(), &out_size, packed.data(), packed_size) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_KpxDecoder_Base)->Name("kpx_decoder:base")->Unit(benchmark::kMillisecond);

}  // namespace
