/*
 * Gives the tests a GL window with pixel read-back, throwaway files and directories, and programs
 * run as child processes. A run goes through start_program, which forks with input and output
 * redirected to files in the run's directory, and then finish_qz3d, which polls for the end and
 * reads the output file back. Streams and temporary directories are gathered in file-level lists
 * that the clean-up functions empty. remember_test_start must run before clean_up_test_files,
 * which returns to the directory it saved.
 */
#include "support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "render/render.h"

static std::vector<InputStream *> test_streams;

InputStream *test_stream(InputStream *s) {
  test_streams.push_back(s);
  return s;
}

static bool on_viewer_lists(const InputStream *s) {
  if (s == soclist) return true;
  for (const InputStream *f = filelist; f; f = f->next)
    if (f == s) return true;
  return false;
}

// Streams still on the viewer's lists are skipped here, since releasing them would leave those
// lists pointing at a released stream.
void release_test_streams() {
  for (InputStream *s : test_streams)
    if (!on_viewer_lists(s)) release_stream(s);
  test_streams.clear();
}

void open_test_window(int width, int height) {
  platform_use_offscreen(true);
  // back_buffer_pixels sizes its buffer and its read from these two globals, so they have to match
  // the window.
  WindowSizeX = width;
  WindowSizeY = height;
  QZinitWindow(width, height, 0, nullptr);
  QZinitLighting();
  glViewport(0, 0, width, height);
}

// glClear ignores the viewport but obeys the scissor box, which is what limits the fill. The clear
// colour stays changed afterwards and the scissor test ends up disabled.
void fill_rect(int x, int y, int w, int h, float r, float g, float b) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

Rgb read_pixel(int x, int y) {
  unsigned char p[3] = {0, 0, 0};
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

std::vector<unsigned char> back_buffer_pixels() {
  std::vector<unsigned char> p(size_t(WindowSizeX) * WindowSizeY * 3);
  glReadBuffer(GL_BACK);
  // Rows must be packed without padding: at width 125 a row is 375 bytes, which the default
  // alignment of 4 would round up to 376, running past the end of p.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, WindowSizeX, WindowSizeY, GL_RGB, GL_UNSIGNED_BYTE, p.data());
  return p;
}

Ppm read_ppm(const std::string &path) {
  Ppm p;
  std::string data = read_file(path);
  int header = 0;
  // %n stores the offset of the first pixel byte but is not counted in the result, so success is
  // 2; header stays 0 when the 255 line did not match.
  if (sscanf(data.c_str(), "P6\n%d %d\n255\n%n", &p.width, &p.height, &header) != 2 || header == 0) return Ppm();
  p.pixels = data.substr(header);
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() != size_t(3) * p.width * p.height) return Ppm();
  return p;
}

std::string movie_frame_name(int n) {
  char name[32];
  snprintf(name, sizeof name, "picture%05d.ppm", n);
  return name;
}

// The modulo picks the other two channels, so c = 2 compares with 0 and 1. Both limits are strict:
// (121, 60, 10) is dominated by red, (120, 60, 10) is not.
bool dominated_by(const unsigned char *p, int c) {
  return p[c] > 100 && p[c] > 2 * p[(c + 1) % 3] && p[c] > 2 * p[(c + 2) % 3];
}

std::string quadrant_ppm(int n) {
  std::string s = "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n";
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      bool top = r < n / 2, left = c < n / 2;
      // The braced lists keep zero bytes as pixel data, where a C string literal would end at the
      // first one.
      s += top ? (left ? std::string{'\xff', 0, 0} : std::string{0, '\xff', 0})
               : (left ? std::string{0, 0, '\xff'} : std::string{'\xff', '\xff', '\xff'});
    }
  return s;
}

std::string fixture_path(const std::string &name) { return std::string(QZ_FIXTURES_DIR) + "/" + name; }

static std::vector<std::string> test_temp_dirs;
static std::string test_start_dir;

std::string make_temp_dir() {
  char tmpl[] = "/tmp/qz3d_test_XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) ADD_FAILURE() << "mkdtemp failed";
  if (dir) test_temp_dirs.push_back(dir);
  // The fallback /tmp is never put on the list, so clean-up cannot delete it.
  return dir ? dir : "/tmp";
}

void remember_test_start() {
  char cwd[4096];
  test_start_dir = getcwd(cwd, sizeof cwd) ? cwd : "/";
}

void remove_test_temp_dirs() {
  std::error_code ignored;
  for (const std::string &dir : test_temp_dirs) std::filesystem::remove_all(dir, ignored);
  test_temp_dirs.clear();
}

void clean_up_test_files() {
  // Many tests work inside one of their directories.
  if (chdir(test_start_dir.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << test_start_dir;
  remove_test_temp_dirs();
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string captured_stdout(void (*fn)()) { return output_of(fn); }

Qz3dChild start_qz3d(const std::vector<std::string> &args, const std::string &dir, const std::string &input,
                     const std::string &display) {
  return start_program(QZ3D_BINARY, args, dir, input, display);
}

Qz3dChild start_program(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                        const std::string &input, const std::string &display) {
  Qz3dChild child;
  std::string in_path = dir + "/.stdin";
  child.output_path = dir + "/.stdout";
  write_file(in_path, input);
  write_file(child.output_path, "");
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen(in_path.c_str(), "r", stdin) || !freopen(child.output_path.c_str(), "w", stdout)) _exit(127);
    // Sharing one open file, and so one write position, keeps the two streams from overwriting
    // each other.
    dup2(fileno(stdout), fileno(stderr));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (display == qz3d_no_display) {
      for (const char *name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    } else if (display.empty()) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
      setenv("DISPLAY", display.c_str(), 1);
    }
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process. Status 127
    // therefore also reports a failed directory change, redirection or exec.
    _exit(127);
  }
  return child;
}

constexpr int watch_interval_ms = 20;

bool wait_for_output(const Qz3dChild &child, const std::string &text, int timeout_s) {
  for (int waited = 0; waited < timeout_s * 1000; waited += watch_interval_ms) {
    if (read_file(child.output_path).find(text) != std::string::npos) return true;
    usleep(watch_interval_ms * 1000);
  }
  return false;
}

RunResult finish_qz3d(const Qz3dChild &child, int timeout_s) {
  int status = 0;
  pid_t ended = 0;
  // waitpid with WNOHANG returns 0 while the child still runs, so ended == 0 after the loop means
  // the time ran out.
  for (int waited = 0; waited < timeout_s * 1000 && ended == 0; waited += watch_interval_ms) {
    ended = waitpid(child.pid, &status, WNOHANG);
    if (ended == 0) usleep(watch_interval_ms * 1000);
  }
  RunResult r;
  if (ended == 0) {
    kill(child.pid, SIGKILL);
    // Collects the killed child so that no zombie is left, and ensures it has stopped writing
    // before its output is read.
    waitpid(child.pid, &status, 0);
    r.status = -2;
  } else {
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  r.output = read_file(child.output_path);
  return r;
}

// Generous: a run that has not ended by then has hung.
constexpr int run_timeout_s = 100;

RunResult run_qz3d(const std::vector<std::string> &args, const std::string &dir, const std::string &input) {
  return finish_qz3d(start_qz3d(args, dir, input), run_timeout_s);
}

RunResult run_small_movie(const std::string &fixture, const std::string &dir, int frames, const std::string &period,
                          const std::vector<std::string> &extra, const std::vector<std::string> &after) {
  write_file(dir + "/" + fixture, read_file(fixture_path(fixture)));
  std::vector<std::string> args = {"-offscreen",  "-fixed_period", period, "-frames", std::to_string(frames),
                                   "-windowsz_x", "200",           "-windowsz_y", "125", "-movie"};
  args.insert(args.end(), extra.begin(), extra.end());
  // The bare name is enough because the child changes to dir before the program starts.
  args.push_back(fixture);
  args.insert(args.end(), after.begin(), after.end());
  return run_qz3d(args, dir, "y\n");
}
