// The main of every test program. Before and after each test every
// process-wide variable of the viewer is reset, so a program passes run whole
// as well as one test per process. The code under test ends the process in
// many places (exit(0) after a bad name, say); outside a death-test assertion
// such an end would otherwise leave a printed failure behind a passing exit
// status, so it is turned into a failure that names the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "support.h"

namespace {

// "Suite.Name" of the running test; empty between tests. A fixed buffer, since
// the abort handler reads it.
char running_test[512];

void write_stderr(const char *text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

bool ending_inside_a_test() { return running_test[0] && !testing::internal::InDeathTestChild(); }

void report_end(const char *how) {
  write_stderr("[  FAILED  ] ");
  write_stderr(running_test);
  write_stderr(": the process ended inside the test through ");
  write_stderr(how);
  write_stderr("\n");
}

void on_exit_inside_test(const char *how) {
  if (!ending_inside_a_test()) return;
  fflush(stdout);
  report_end(how);
  _exit(1);
}

void on_abort(int) {
  if (ending_inside_a_test()) report_end("abort()");
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
}

class ResetAndGuard : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &info) override {
    remember_test_start();
    reset_viewer();
    snprintf(running_test, sizeof running_test, "%s.%s", info.test_suite_name(), info.name());
  }
  void OnTestEnd(const testing::TestInfo &) override {
    running_test[0] = 0;
    release_test_streams();
    reset_viewer();  // frees what the test left, for the leak check at the end
    clean_up_test_files();
  }
};

}  // namespace

// A death-test child ends in the middle of its test by design, holding
// whatever the statement had allocated; only the parent's leaks count.
extern "C" int __lsan_is_turned_off() { return testing::internal::InDeathTestChild() ? 1 : 0; }

// Present only in sanitized builds.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

// Present only in the program that checks the resets: it copies the viewer's
// variables before anything has touched them.
extern "C" void qz_remember_start_data() __attribute__((weak));

int main(int argc, char **argv) {
  if (qz_remember_start_data) qz_remember_start_data();
  testing::InitGoogleTest(&argc, argv);
  // The GL driver runs threads of its own, and an earlier test of the same
  // program may have set the window system up: a death test starts its child
  // afresh instead of forking this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::UnitTest::GetInstance()->listeners().Append(new ResetAndGuard);
  atexit([] { on_exit_inside_test("exit()"); });
  atexit([] {
    if (testing::internal::InDeathTestChild()) remove_test_temp_dirs();
  });
  at_quick_exit([] { on_exit_inside_test("quick_exit()"); });
  signal(SIGABRT, on_abort);
  int status = RUN_ALL_TESTS();
  // Check for leaks now, while the GL driver's threads sit idle: at exit the
  // driver tears them down while the checker walks their stacks.
  if (__lsan_do_leak_check) __lsan_do_leak_check();
  return status;
}
