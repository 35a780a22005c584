// A reset nobody can forget: after a rich run of the viewer (every fixture
// scene, an include, a picture, a socket client, keys, drags, a pick and seeks),
// reset_viewer() must give each of the viewer's own variables the bytes it
// had when the program started. A variable that a reset forgot is named.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"
#include "socket_client.h"
#include "support.h"

extern "C" char __data_start, _end;  // the program's writable data, as the linker lays it out

namespace {

std::vector<unsigned char> start_image;

struct Variable {
  std::string name;
  const unsigned char *at;
  size_t size;
};

std::set<std::string> own_names() {
  std::set<std::string> names;
  std::ifstream in(QZ_OWN_DATA_SYMBOLS);
  for (std::string line; std::getline(in, line);) names.insert(line);
  return names;
}

// The viewer's variables in this program, from its own symbol table.
std::vector<Variable> own_variables() {
  std::string exe = read_file("/proc/self/exe");
  const char *base = exe.data();
  auto *header = reinterpret_cast<const Elf64_Ehdr *>(base);
  auto *sections = reinterpret_cast<const Elf64_Shdr *>(base + header->e_shoff);
  std::set<std::string> own = own_names();
  std::vector<Variable> found;
  for (int s = 0; s < header->e_shnum; s++) {
    if (sections[s].sh_type != SHT_SYMTAB) continue;
    auto *symbols = reinterpret_cast<const Elf64_Sym *>(base + sections[s].sh_offset);
    size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
    const char *names = base + sections[sections[s].sh_link].sh_offset;
    intptr_t bias = 0;
    for (size_t k = 0; k < count; k++)
      if (strcmp(names + symbols[k].st_name, "__data_start") == 0)
        bias = reinterpret_cast<intptr_t>(&__data_start) - intptr_t(symbols[k].st_value);
    for (size_t k = 0; k < count; k++) {
      const Elf64_Sym &sym = symbols[k];
      std::string name = names + sym.st_name;
      if (ELF64_ST_TYPE(sym.st_info) != STT_OBJECT || sym.st_size == 0 || !own.count(name)) continue;
      auto *at = reinterpret_cast<const unsigned char *>(intptr_t(sym.st_value) + bias);
      // Tables of constants that hold addresses sit before the writable data,
      // read-only once relocated.
      if (at < reinterpret_cast<const unsigned char *>(&__data_start)) continue;
      found.push_back({name, at, sym.st_size});
    }
  }
  return found;
}

const unsigned char *at_start(const Variable &v) {
  return start_image.data() + (v.at - reinterpret_cast<const unsigned char *>(&__data_start));
}

// Variables allowed to keep part of what a run left in them, each with its
// reason: how many of their first bytes must still be back at the start value.
// Names as the symbol table has them.
const std::map<std::string, size_t> kept_by_design = {
    // Counts the timeline's resets, so that lists left in records of an
    // earlier timeline are known as stale.
    {"EventGeneration", 0},
    // Counts the scene's resets and releases of definitions, so that a copy
    // of the scene taken before one of them is known as stale.
    {"_ZL18definition_changes", 0},
    // The current tag's text, read only up to its end: reset ends it at once.
    {"QZ_tag", 1},
    {"QZ_contents", 1},
    // Containers that their resets empty: they keep their storage.
    {"_ZN12_GLOBAL__N_17pendingE", 0},         // the platform's posted messages
    {"_ZL15including_files", 0},               // files waiting on an include
    {"_ZN12_GLOBAL__N_113index_bucketsE", 0},  // the event queue's index
    {"_ZN12_GLOBAL__N_113bucket_firstsE", 0},
};

// The bytes of v that must be back at their start value.
size_t compared_size(const Variable &v) {
  auto kept = kept_by_design.find(v.name);
  return kept == kept_by_design.end() ? v.size : std::min(kept->second, v.size);
}

void post(PlatformMessageKind kind, unsigned code = 0, int x = 0, int y = 0) {
  platform_post_message({kind, code, x, y});
}

void type_key(unsigned code) {
  post(PM_KEYDOWN, code);
  post(PM_CHAR, code);
  post(PM_KEYUP, code);
}

void drag(int x0, int y0, int x1, int y1) {
  post(PM_BUTTONDOWN, 0, x0, y0);
  post(PM_MOUSEMOVE, 0, (x0 + x1) / 2, (y0 + y1) / 2);
  post(PM_MOUSEMOVE, 0, x1, y1);
  post(PM_BUTTONUP, 0, x1, y1);
}

// The feeding program: a few definitions and timed tags, a time request and
// its answer, then the end of the link.
void feed_the_viewer(int port) {
  int fd = connect_to_viewer(port);
  if (fd < 0) return;
  send_text(fd,
            "<def_sphere name=fedball r=0 g=0 b=1 radius=3/>\n"
            "<inst_obj name=fed kind=fedball x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n"
            "<mo obj=fed T1=1 T2=5 x=10 y=0 z=0/>\n<time/>\n");
  read_line(fd);
  send_alone(fd, "EndOfSocket");
  read_line(fd, 3000);
  close(fd);
}

void run_a_rich_scene() {
  std::string dir = make_temp_dir();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const char *fixtures[] = {"shapes.dat", "animation.dat", "text.dat", "include_main.dat", "include_more.dat"};
  for (const char *f : fixtures) write_file(f, read_file(fixture_path(f)));
  std::string picture = read_file(fixture_path("picture.dat"));
  picture.replace(picture.find("name=b1 "), 8, "name=board1 ");  // shapes.dat has a b1
  write_file("picture.dat", picture);
  write_file("quadrants.ppm", quadrant_ppm(32));
  write_file("looks.dat",
             "<def_sphere name=looks_ball r=1 g=0 b=0 radius=1/>\n"
             "<inst_obj name=looks_a kind=looks_ball x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n"
             "<ctl_trail obj=looks_a length=2 />\n<ctl_trail kind=looks_ball length=1 />\n"
             "<ctl_colour obj=looks_a r=0 g=1 b=0 a=0.5 T=1 />\n<mo obj=looks_a T1=0 T2=8 x=10 y=0 z=0/>\n");
  int port = free_tcp_port();
  std::vector<std::string> args = {"qz3d", "-offscreen", "-fixed_period", "0.05", "-v", "1", "-record", "session.dat",
                                   "-soc", std::to_string(port), "shapes.dat", "animation.dat", "text.dat", "include_main.dat",
                                   "picture.dat", "looks.dat"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  std::thread client(feed_the_viewer, port);
  output_of([&] { QZ_Init(int(argv.size()), argv.data()); });
  const unsigned keys[] = {'1', '2', 's', 't', 'z', '=', '`', '-', '/', 'c', 'e', 'i', 'm', 'o', 'p', 'r',
                           38,  40,  37,  39,  'f', 'f', '5', '9', '0', 'z', 't', 's', 'i', 'm', '/', 'h',
                           'k', 'x', 'v', 'k', 'j'};
  output_of([&] {
    for (int frame = 0; frame < 300; frame++) {
      if (frame % 9 == 0) type_key(keys[(frame / 9) % std::size(keys)]);
      if (frame % 50 == 25) drag(100, 100, 300, 200);
      if (frame == 120) post(PM_BUTTONDOWN, 0, 400, 250), post(PM_BUTTONUP, 0, 400, 250);
      if (frame == 200) QZ_seek_request = 2.0;  // back: the files read again
      if (frame == 220) QZ_seek_request = 12.0;
      QZ_PumpMessages();
      DisplayFunct();
    }
  });
  client.join();
}

}  // namespace

// Byte by byte and unchecked: in sanitized builds the checker's red zones
// lie between the variables.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void qz_remember_start_data() {
  start_image.resize(size_t(&_end - &__data_start));
  const volatile char *from = &__data_start;
  for (size_t k = 0; k < start_image.size(); k++) start_image[k] = static_cast<unsigned char>(from[k]);
}

TEST(Reset, EveryVariableOfTheViewerIsBackToItsStartValue) {
  std::vector<Variable> variables = own_variables();
  ASSERT_GT(variables.size(), 80u) << "the symbol table names too few of the viewer's variables";
  run_a_rich_scene();
  reset_viewer();
  std::vector<std::string> kept;
  for (const Variable &v : variables)
    if (memcmp(v.at, at_start(v), compared_size(v)) != 0) kept.push_back(v.name);
  EXPECT_TRUE(kept.empty()) << "kept a value after reset_viewer(): " << testing::PrintToString(kept);
}
