// A real X server for the tests that drive the viewer's window with xdotool.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool installed(const char *program) {
  return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Kills a child of this test that has not ended within seconds; the caller
// still collects it.
inline void kill_if_still_running(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
    usleep(100000);
  }
  kill(pid, SIGKILL);
}

// An Xvfb server on the first free display number, which it reports itself
// once it accepts clients; stopped when the record goes.
struct XServer {
  pid_t pid = -1;
  std::string display;  // ":N"; empty when the server did not start
  XServer() {
    int report[2];
    if (pipe(report) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(report[0]);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
      std::string fd = std::to_string(report[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    close(report[1]);
    char c;
    std::string number;
    while (read(report[0], &c, 1) == 1 && c != '\n') number += c;
    close(report[0]);
    if (!number.empty()) display = ":" + number;
  }
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;
  ~XServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    kill_if_still_running(pid, 10);
    waitpid(pid, nullptr, 0);
  }
};

// Runs xdotool on the server with the viewer's window found first (as %1 for
// the commands that follow); false when the window did not appear in time or
// a command failed, or all of it took longer than timeout_s.
inline bool xdotool_on_viewer(const XServer &x, const std::string &commands, int timeout_s = 50) {
  std::string command = "DISPLAY=" + x.display + " timeout " + std::to_string(timeout_s) +
                        " xdotool search --sync --onlyvisible --name VuzorA-Zeraru " + commands +
                        " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}
