// Start-up's wait for the wall clock to tick, with a replaced clock and sleep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"
#include "support.h"
#include "view/view.h"

namespace {

// Fake wall time in microseconds: every clock read costs one, every sleep its
// length. A loop that polls instead of sleeping thus still ends, after about a
// million reads per second waited.
long long fake_us = 0;
int clock_reads = 0;
int sleeps = 0;

time_t fake_clock() {
  clock_reads++;
  return time_t(++fake_us / 1000000);
}

void fake_sleep(int ms) {
  sleeps++;
  fake_us += 1000LL * ms;
}

class StartupClock : public testing::Test {
 protected:
  void SetUp() override {
    std::string dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_file(dir + "/empty.dat", "");
    fake_us = 5300000;  // 0.3 s into wall-clock second 5
    clock_reads = sleeps = 0;
    platform_clock = fake_clock;
    platform_sleeper = fake_sleep;
  }
  void TearDown() override {
    platform_clock = nullptr;
    platform_sleeper = nullptr;
  }
  static void init(std::vector<std::string> args) {
    std::vector<char *> argv;
    args.insert(args.begin(), "qz3d");
    for (std::string &a : args) argv.push_back(a.data());
    output_of([&] { QZ_Init(int(argv.size()), argv.data()); });
  }
};

TEST_F(StartupClock, WaitsForTheNextSecondBySleepingNotPolling) {
  QZ_fixed_period = 0;
  init({"-offscreen", "empty.dat"});
  EXPECT_EQ(displayvars.start, 6);
  EXPECT_GE(fake_us, 6000000);
  EXPECT_LT(fake_us, 6100000) << "woke well after the second changed";
  EXPECT_GT(sleeps, 0);
  EXPECT_LT(clock_reads, 1000) << "polled the clock instead of sleeping";
  EXPECT_EQ(displayvars.frame_count, 0);
  EXPECT_EQ(MoveMode, 4);
}

TEST_F(StartupClock, FixedPeriodStartsWithoutWaiting) {
  init({"-offscreen", "-fixed_period", "0.1", "empty.dat"});
  EXPECT_EQ(displayvars.start, 5);
  EXPECT_LT(fake_us, 5400000) << "waited for the clock";
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(displayvars.frame_epic, 0);
  EXPECT_EQ(MoveMode, 4);
}

// Headless and fixed-period runs are never paced, whatever -max_fps says.
TEST_F(StartupClock, HeadlessRunsAreNotPaced) {
  const std::vector<std::string> runs[] = {
      {"-offscreen", "-max_fps", "30", "empty.dat"},
      {"-max_fps", "30", "empty.dat"},  // the tests' offscreen driver, chosen from outside
      {"-offscreen", "-fixed_period", "0.1", "empty.dat"},
  };
  for (const auto &args : runs) {
    QZ_frame_cap = -1;
    init(args);
    EXPECT_EQ(QZ_frame_cap, 0) << args[0] << " " << args[1];
    reset_viewer();
    platform_clock = fake_clock;
    platform_sleeper = fake_sleep;
  }
}

}  // namespace
