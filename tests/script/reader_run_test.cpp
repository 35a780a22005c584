// The viewer itself on scripts whose reading could otherwise never end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/support.h"

namespace {

// Generous: a run that has not ended by then hangs.
constexpr int hang_timeout_s = 20;

std::string make_fifo(const std::string &dir) {
  std::string path = dir + "/fifo.dat";
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return path;
}

// Opens the FIFO's writing end once the viewer has opened it for reading;
// -1 when it never does.
int open_when_read(const std::string &fifo) {
  for (int waited_ms = 0; waited_ms < hang_timeout_s * 1000; waited_ms += 20) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    usleep(20000);
  }
  return -1;
}

// A child process that writes the text into fd over and over until the
// reading end goes away.
pid_t feed_endlessly(int fd, const std::string &text) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    while (write(fd, text.data(), text.size()) > 0) {
    }
    _exit(0);
  }
  close(fd);
  return pid;
}

// Whether the process comes to wait in a kernel function whose name holds
// the given one (a FIFO's open waits in wait_for_partner until the other end
// is opened; its read in pipe_read, or some form of it, for data).
bool waits_in_the_kernel_for(pid_t pid, const std::string &function) {
  std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (int waited_ms = 0; waited_ms < hang_timeout_s * 1000; waited_ms += 20) {
    if (read_file(wchan).find(function) != std::string::npos) return true;
    usleep(20000);
  }
  return false;
}

}  // namespace

// A device that never ends and a FIFO nobody writes to are not scripts: each
// include of one is refused with a line, and the run goes on to its frames.
TEST(ReaderRun, IncludeOfWhatIsNotARegularFileIsSkippedWithOneLine) {
  std::string dir = make_temp_dir();
  std::string fifo = make_fifo(dir);
  for (const std::string &name : {std::string("/dev/zero"), fifo}) {
    write_file(dir + "/main.dat", "<include>" + name + "</include><def_sphere name=after />");
    RunResult r = finish_qz3d(start_qz3d({"-offscreen", "-frames", "2", "-fixed_period", "0.1", "main.dat"}, dir),
                              hang_timeout_s);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find("Error: '" + name + "' is not a regular file; include skipped.\n"), std::string::npos)
        << name << "\n" << r.output.substr(0, 2000);
    EXPECT_EQ(r.output.find("Cannot open"), std::string::npos) << name;
  }
}

// A start-up read of an endless script still ends on SIGTERM, as the waits
// for a socket client do: whether the script is endless tags, endless text
// between tags, or one endless comment.
TEST(ReaderRun, TerminationRequestEndsAnEndlessStartupRead) {
  for (const std::string &feed : {std::string("<nop/>\n"), std::string("text outside any tag\n"),
                                  std::string("<!-- ") + std::string(64, '-') + " "}) {
    std::string dir = make_temp_dir();
    std::string fifo = make_fifo(dir);
    Qz3dChild child = start_qz3d({"-offscreen", "-rwfbd", "-frames", "2", "fifo.dat"}, dir);
    int fd = open_when_read(fifo);
    ASSERT_GE(fd, 0) << "the viewer never opened the script";
    pid_t feeder = feed_endlessly(fd, feed);
    usleep(300000);  // well into the read
    kill(child.pid, SIGTERM);
    RunResult r = finish_qz3d(child, hang_timeout_s);
    kill(feeder, SIGKILL);
    waitpid(feeder, nullptr, 0);
    EXPECT_GE(r.status, 0) << feed << ": killed after " << hang_timeout_s << " s\n" << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find("Reading file 'fifo.dat'\n"), std::string::npos) << feed << r.output.substr(0, 2000);
  }
}

// A script that is a FIFO nobody has opened for writing yet waits for its
// writer; a termination request meanwhile ends the viewer as a request, not
// as a script that could not be opened.
TEST(ReaderRun, TerminationWhileAScriptWaitsForItsWriterIsNoOpenError) {
  std::string dir = make_temp_dir();
  make_fifo(dir);
  Qz3dChild child = start_qz3d({"-offscreen", "-frames", "2", "fifo.dat"}, dir);
  ASSERT_TRUE(waits_in_the_kernel_for(child.pid, "wait_for_partner")) << "the viewer never opened the FIFO";
  kill(child.pid, SIGTERM);
  RunResult r = finish_qz3d(child, hang_timeout_s);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Cannot open"), std::string::npos) << r.output;
}

// A termination request while the read waits for more of a FIFO's script
// interrupts the wait: it ends the viewer as a request, not as a script
// that could not be read.
TEST(ReaderRun, TerminationWhileAReadWaitsForMoreIsNoReadError) {
  std::string dir = make_temp_dir();
  std::string fifo = make_fifo(dir);
  Qz3dChild child = start_qz3d({"-offscreen", "-frames", "2", "fifo.dat"}, dir);
  int fd = open_when_read(fifo);
  ASSERT_GE(fd, 0) << "the viewer never opened the script";
  ASSERT_EQ(write(fd, "<nop/>\n", 7), 7);
  ASSERT_TRUE(waits_in_the_kernel_for(child.pid, "pipe")) << "the viewer never waited for more";
  kill(child.pid, SIGTERM);
  RunResult r = finish_qz3d(child, hang_timeout_s);
  close(fd);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Reading file 'fifo.dat'\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Cannot read"), std::string::npos) << r.output;
}
