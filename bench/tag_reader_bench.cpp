// Plain-file tag reader throughput on a generated script of several megabytes,
// beside a raw read + memchr scan for the brackets of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_scene.h"
#include "input/streams.h"
#include "input/tag_reader.h"

namespace {

// Moves with comments and captions among them, CRLF line ends: generated once
// per process. Its path, or "" when the generator failed.
const std::string &bench_script() {
  static std::string path = bench_scene(getenv("QZ_BENCH_SMOKE") ? "--scene commented -n 1000"
                                                                  : "--scene commented -n 100000");
  return path;
}

void tag_reader_ours(benchmark::State &state) {
  const std::string &path = bench_script();
  if (path.empty()) return state.SkipWithError("cannot generate the bench script");
  long tags = 0;
  for (auto _ : state) {
    InputStream *s = new_file_stream(path.c_str());  // opened as the viewer opens it
    open_plain_stream(s);
    while (QZ_XML_parse(s, QZ_tag, QZ_contents)) ++tags;
    benchmark::DoNotOptimize(QZ_tag[0]);
    release_stream(s);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
  state.counters["tags"] = benchmark::Counter(static_cast<double>(tags), benchmark::Counter::kAvgIterations);
}
BENCHMARK(tag_reader_ours)->Name("tag_reader:ours")->Unit(benchmark::kMillisecond);

// Finds every '<' and the '>' after it, block by block.
void tag_reader_base(benchmark::State &state) {
  const std::string &path = bench_script();
  if (path.empty()) return state.SkipWithError("cannot generate the bench script");
  static char chunk[1 << 16];
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    long brackets = 0;
    char want = '<';
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
      for (const char *p = chunk; (p = static_cast<const char *>(memchr(p, want, chunk + n - p))); ++p) {
        ++brackets;
        want = want == '<' ? '>' : '<';
      }
    }
    benchmark::DoNotOptimize(brackets);
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(tag_reader_base)->Name("tag_reader:base")->Unit(benchmark::kMillisecond);

}  // namespace
