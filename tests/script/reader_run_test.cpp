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
