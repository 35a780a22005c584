// Shared test helpers: a real headless OpenGL window, pixel read-back, fixture
// paths and a runner for the built qz3d program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

struct InputStream;

// A stream that the test reads itself rather than through the viewer's lists:
// released after the test, unless filelist or soclist holds it by then.
InputStream *test_stream(InputStream *s);
void release_test_streams();  // called by the shared main after each test

struct Rgb {
  int r, g, b;
};

// Opens the viewer window on SDL's offscreen driver and sets the fixed GL
// state, exactly as start-up does.
void open_test_window(int width = 800, int height = 500);
// Clears the rectangle from (x, y), counted from the bottom left, to the colour.
void fill_rect(int x, int y, int w, int h, float r, float g, float b);
// Pixel at window coordinates (x from the left, y from the bottom) of the back buffer.
Rgb read_pixel(int x, int y);
// The whole back buffer, RGB rows from the bottom.
std::vector<unsigned char> back_buffer_pixels();

// A binary P6 picture as the viewer writes it: RGB bytes, top row first.
struct Ppm {
  int width = 0, height = 0;
  std::string pixels;
  const unsigned char *at(int x, int y) const {  // y counts from the top
    return reinterpret_cast<const unsigned char *>(pixels.data()) + 3 * (size_t(y) * width + x);
  }
  Rgb rgb(int x, int y) const { return {at(x, y)[0], at(x, y)[1], at(x, y)[2]}; }
};
// Reads a P6 picture; width and height stay 0 when it is missing or malformed.
Ppm read_ppm(const std::string &path);
// The file name of movie frame n: picture00000.ppm, picture00001.ppm, ...
std::string movie_frame_name(int n);
// Channel c (0 red, 1 green, 2 blue) clearly outweighs the other two.
bool dominated_by(const unsigned char *p, int c);
// A raw pixmap of side n in four quadrants: red top left, green top right,
// blue bottom left, white bottom right (the first row of the file is the top).
std::string quadrant_ppm(int n);

std::string fixture_path(const std::string &name);
// A fresh, empty directory for one test's files; removed when the test ends.
std::string make_temp_dir();
// Between tests: the working directory goes back to where the test began, and
// the test's directories are removed, so that runs leave nothing behind.
void remember_test_start();
void clean_up_test_files();
// The directories alone, for a death-test child that ends inside its test.
void remove_test_temp_dirs();
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

struct RunResult {
  int status;          // exit status, or -1 when the program did not exit normally
  std::string output;  // standard output and standard error
};
// Runs qz3d with the arguments in directory dir, feeding input on standard input.
RunResult run_qz3d(const std::vector<std::string> &args, const std::string &dir, const std::string &input = "");
// A qz3d run in the background, started like run_qz3d; its output goes to a
// file that can be watched while it runs.
struct Qz3dChild {
  pid_t pid = -1;
  std::string output_path;
};
// Starts qz3d as run_qz3d does but returns at once. With an X display (":N")
// it opens a real window there instead of the offscreen one; with
// qz3d_no_display it runs with neither a display nor a video driver named.
inline const std::string qz3d_no_display = "none";
Qz3dChild start_qz3d(const std::vector<std::string> &args, const std::string &dir, const std::string &input = "",
                     const std::string &display = "");
// The same for any program, named by its path.
Qz3dChild start_program(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                        const std::string &input = "", const std::string &display = "");
// Waits up to timeout_s for text to appear in the child's output; false when it never did.
bool wait_for_output(const Qz3dChild &child, const std::string &text, int timeout_s);
// Waits up to timeout_s for the child to end. One that has not ended by then
// is killed and gets status -2, so that a hang fails the test instead of
// stalling it.
RunResult finish_qz3d(const Qz3dChild &child, int timeout_s);

// Copies the fixture script into dir and records it as a 200 by 125 movie of
// the given frames at a fixed period, answering the movie prompt; extra
// options go before the script name, after (more scripts in dir) behind it.
RunResult run_small_movie(const std::string &fixture, const std::string &dir, int frames, const std::string &period,
                          const std::vector<std::string> &extra = {}, const std::vector<std::string> &after = {});

// Standard output of the calling process while fn runs (printf included).
template <class Fn>
std::string output_of(Fn fn) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
std::string captured_stdout(void (*fn)());

// Printed output of an exiting statement goes to stderr, where EXPECT_EXIT looks.
#define TO_STDERR(stmt) \
  do {                  \
    dup2(2, 1);         \
    stmt;               \
  } while (0)
