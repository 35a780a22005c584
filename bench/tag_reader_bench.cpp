// Plain-file tag reader throughput on a generated script of several megabytes,
// beside a raw read + memchr scan for the brackets of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/streams.h"
#include "input/tag_reader.h"

namespace {

const char *script_path = "/tmp/qz3d_tag_reader_bench.dat";

// Writes the script once per process and returns its size in bytes.
long bench_script() {
  static long size = [] {
    FILE *fp = fopen(script_path, "w");
    if (!fp) return 0L;
    int lines = getenv("QZ_BENCH_SMOKE") ? 1000 : 100000;
    for (int i = 0; i < lines; ++i) {
      fprintf(fp, "<mo obj=boat%d T1=%d T2=%d x=%d y=0.5 z=-3/>\r\n", i, i, i + 10, i % 97);
      if (i % 10 == 0) fprintf(fp, "<!-- checkpoint %d -- still going -->\r\n", i);
      if (i % 5 == 0) fprintf(fp, "<text obj=t%d size=2>Boat number %d passes the buoy</text>\r\n", i, i);
    }
    long n = ftell(fp);
    fclose(fp);
    return n;
  }();
  return size;
}

void tag_reader_ours(benchmark::State &state) {
  long size = bench_script();
  if (size <= 0) return state.SkipWithError("cannot write the bench script");
  long tags = 0;
  for (auto _ : state) {
    InputStream *s = new_file_stream(script_path);  // opened as the viewer opens it
    open_plain_stream(s);
    while (QZ_XML_parse(s, QZ_tag, QZ_contents)) ++tags;
    benchmark::DoNotOptimize(QZ_tag[0]);
    release_stream(s);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["tags"] = benchmark::Counter(static_cast<double>(tags), benchmark::Counter::kAvgIterations);
}
BENCHMARK(tag_reader_ours)->Name("tag_reader:ours")->Unit(benchmark::kMillisecond);

// Finds every '<' and the '>' after it, block by block.
void tag_reader_base(benchmark::State &state) {
  long size = bench_script();
  if (size <= 0) return state.SkipWithError("cannot write the bench script");
  static char chunk[1 << 16];
  for (auto _ : state) {
    int fd = open(script_path, O_RDONLY);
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
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(tag_reader_base)->Name("tag_reader:base")->Unit(benchmark::kMillisecond);

}  // namespace
