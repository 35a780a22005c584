// Round trips of a control command on the real program: the median time from
// sending <ctl_status /> to its reply while the same client streams scene
// traffic at 25 updates a second (200 moving nodes), the viewer running on
// the wall clock, headless.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/socket_client.h"

namespace {

// Only the variable's presence counts, so a value of 0 also selects the short run.
bool smoke() { return getenv("QZ_BENCH_SMOKE") != nullptr; }

constexpr int kNodes = 200;
constexpr double kUpdatePeriod = 0.04;  // 25 updates a second
// Statuses go out on ticks 4, 9, 14 and so on, so 100 of them take 500 ticks, about 20 seconds of
// streaming.
constexpr int kUpdatesPerStatus = 5;

// The caller owns the returned process and has to end it and wait for it.
pid_t start_viewer(int port) {
  std::string p = std::to_string(port);
  const char *argv[] = {QZ3D_BINARY, "-offscreen", "-windowsz_x", "320", "-windowsz_y", "200", "-soc", p.c_str(),
                        nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves the child without flushing stdio buffers copied from the parent or running its
    // exit handlers.
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execv(argv[0], const_cast<char **>(argv));
    _exit(127);
  }
  return pid;
}

// Nodes fill rows of 20, so n45 starts at x=5, y=2; update() relies on the same names and grid.
std::string scene() {
  std::string s = "<def_sphere name=node radius=0.5 r=0 g=1 b=0/>\n";
  for (int i = 0; i < kNodes; i++)
    s += "<inst_obj name=n" + std::to_string(i) + " kind=node x=" + std::to_string(i % 20) +
         " y=" + std::to_string(i / 20) + " z=0 xang=0 yang=0 zang=0/>\n";
  return s;
}

// One update: every node moves a little over the next update period.
std::string update(double t) {
  std::string s;
  char tag[160];
  for (int i = 0; i < kNodes; i++) {
    // T2 equals the next update's T1, so successive moves of a node abut in time.
    snprintf(tag, sizeof tag, "<mo obj=n%d T1=%.3f T2=%.3f x=%.3f y=%.3f z=%.3f/>\n", i, t, t + kUpdatePeriod,
             double(i % 20) + 0.5 * std::sin(t + i), double(i / 20) + 0.5 * std::cos(t + i), 0.0);
    s += tag;
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this is the upper middle value, the 51st smallest of 100; v must not be
  // empty.
  return v[v.size() / 2];
}

void status_round_trip(benchmark::State &state) {
  int port = free_tcp_port();
  pid_t viewer = start_viewer(port);
  int fd = connect_to_viewer(port);
  if (fd < 0) return state.SkipWithError("the viewer did not listen");
  send_text(fd, scene());
  std::vector<double> ms;
  int statuses = smoke() ? 5 : 100;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int tick = 0; int(ms.size()) < statuses; tick++) {
      auto due = start + std::chrono::duration<double>(tick * kUpdatePeriod);
      // Due times count from the fixed start, so a slow reply delays later ticks without shifting
      // the schedule.
      std::this_thread::sleep_until(due);
      send_text(fd, update(tick * kUpdatePeriod));
      if (tick % kUpdatesPerStatus != kUpdatesPerStatus - 1) continue;
      // The clock starts once the update is sent, so the status follows 200 fresh moves on the
      // same connection.
      auto asked = std::chrono::steady_clock::now();
      send_text(fd, "<ctl_status />\n");
      std::string reply = read_line(fd, 10000);
      if (reply.rfind("ctl status ok", 0) != 0) return state.SkipWithError("no status reply");
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    }
  }
  close(fd);
  kill(viewer, SIGTERM);
  waitpid(viewer, nullptr, 0);
  state.counters["median_ms"] = median(ms);
  state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
}
// One iteration collects every sample; a second would find ms already full and send nothing.
BENCHMARK(status_round_trip)->Name("control_status:ours")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
