// Plain-file tag reader throughput on a generated script of several megabytes,
// beside a raw fread + memchr scan of the same bytes as the ceiling.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "input/input.h"

namespace {

const char *script_path = "/tmp/qz3d_tag_reader_bench.dat";

// Writes the script once per process and returns its size in bytes.
long bench_script() {
  static long size = [] {
    FILE *fp = fopen(script_path, "w");
    if (!fp) return 0L;
    for (int i = 0; i < 100000; ++i) {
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

void BM_TagReader(benchmark::State &state) {
  long size = bench_script();
  if (size <= 0) return state.SkipWithError("cannot write the bench script");
  long tags = 0;
  for (auto _ : state) {
    InputStream s;
    s.fp = fopen(script_path, "r");
    while (QZ_XML_parse(&s, QZ_tag, QZ_contents)) ++tags;
    benchmark::DoNotOptimize(QZ_tag[0]);
    fclose(s.fp);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["tags"] = benchmark::Counter(static_cast<double>(tags), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TagReader)->Unit(benchmark::kMillisecond);

void BM_RawScan(benchmark::State &state) {
  long size = bench_script();
  if (size <= 0) return state.SkipWithError("cannot write the bench script");
  static char chunk[1 << 16];
  for (auto _ : state) {
    FILE *fp = fopen(script_path, "r");
    long opens = 0;
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, fp)) > 0;)
      for (const char *p = chunk; (p = static_cast<const char *>(memchr(p, '<', chunk + n - p))); ++p) ++opens;
    benchmark::DoNotOptimize(opens);
    fclose(fp);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond);

}  // namespace
