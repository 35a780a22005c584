// The sanitized programs' leak checker, with the GL driver loaded: it must
// neither crash on the driver's thread-local storage nor go blind, nor take
// memory held in dynamic TLS for a leak. Each case runs one hidden test of
// this program in a process of its own, as CTest runs every test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

std::string own_path() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

RunResult run_hidden_test(const std::string &name) {
  return finish_qz3d(
      start_program(own_path(), {"--gtest_filter=LeakCheck.DISABLED_" + name, "--gtest_also_run_disabled_tests"},
                    make_temp_dir()),
      100);
}

void draw_a_frame() {
  open_test_window(64, 40);
  fill_rect(0, 0, 64, 40, 0.2f, 0.4f, 0.6f);
  read_pixel(1, 1);
}

void *volatile planted;

__attribute__((noinline)) void plant_leak() {
  planted = malloc(4321);
  planted = nullptr;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(LeakCheck, DISABLED_PlantedLeak) {
  draw_a_frame();
  plant_leak();
}

TEST(LeakCheck, DISABLED_MemoryHeldInDynamicTls) {
  draw_a_frame();
  void *module = dlopen(QZ_TLS_MODULE, RTLD_NOW);
  ASSERT_NE(module, nullptr) << dlerror();
  auto hold = reinterpret_cast<void *(*)(size_t)>(dlsym(module, "hold_in_tls"));
  ASSERT_NE(hold, nullptr);
  EXPECT_NE(hold(4321), nullptr);
}

TEST(LeakCheck, APlantedLeakIsReported) {
  if (!kLeakChecked) GTEST_SKIP() << "needs the sanitized build";
  RunResult r = run_hidden_test("PlantedLeak");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "ERROR: LeakSanitizer: detected memory leaks")) << r.output;
  EXPECT_TRUE(contains(r.output, "Direct leak of 4321 byte(s)")) << r.output;
  EXPECT_FALSE(contains(r.output, "Tracer caught signal")) << r.output;
}

TEST(LeakCheck, MemoryHeldInDynamicTlsIsNoLeak) {
  if (!kLeakChecked) GTEST_SKIP() << "needs the sanitized build";
  RunResult r = run_hidden_test("MemoryHeldInDynamicTls");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(contains(r.output, "LeakSanitizer")) << r.output;
}
