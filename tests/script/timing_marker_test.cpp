// The timing marker <ctl_at T=x/>: a stream is not read past it before the
// clock reaches x, whatever else would let the pass read on, and markers do
// not count among the tags that pace a pass.
#include <string>

#include "app/app.h"
#include "core/settings.h"
#include "kpx_encoder.h"
#include "scene/scene.h"
#include "script/script.h"
#include "script_test_support.h"
#include "input/socket_link.h"

namespace {

std::string spheres(const std::string &names) {
  std::string text;
  for (char n : names) text += std::string("<def_sphere name=") + n + " />\n";
  return text;
}

TEST(TimingMarker, StreamWaitsForTheClockToReachTheMarkerExactly) {
  const double marked = 0.1 + 0.2;  // 0.30000000000000004, as a summed clock has it
  InputStream *s = script_stream("<ctl_at T=0/>\n" + spheres("a") + "<ctl_at T=0.30000000000000004/>\n" + spheres("bc"));
  EXPECT_EQ(read_pass(s).answer, 1);
  EXPECT_TRUE(defined("a"));
  EXPECT_FALSE(defined("b"));
  Tnow = 0.3;  // a hair short of the marked time
  EXPECT_EQ(read_pass(s).answer, 1);
  EXPECT_FALSE(defined("b"));
  Tnow = marked;
  EXPECT_EQ(read_pass(s).answer, 0);
  EXPECT_TRUE(defined("b"));
  EXPECT_TRUE(defined("c"));
}

InputStream *compressed_stream(const std::string &text) {
  std::string path = make_temp_dir() + "/script.kpx";
  write_file(path, kpx_file(text));
  return test_stream(new_file_stream(path.c_str()));
}

// Start-up reads to the lead time, -rwfbd reads whole files, a compressed
// file is read whole, a socket reads what is waiting: none of them reads past
// a marker ahead of the clock.
TEST(TimingMarker, NoPacingReadsPastAMarkerAhead) {
  const struct {
    const char *what;
    double now;
    int whole_file;
    bool compressed;
  } cases[] = {
      {"start-up", 0, 0, false}, {"running clock", 5, 0, false}, {"-rwfbd at start-up", 0, 1, false},
      {"-rwfbd", 5, 1, false},   {"compressed", 5, 0, true},
  };
  for (const auto &c : cases) {
    reset_all_but_platform();
    Tnow = c.now;
    rwfbd = c.whole_file;
    std::string text = spheres("a") + "<ctl_at T=50/>\n" + spheres("b");
    InputStream *s = c.compressed ? compressed_stream(text) : script_stream(text);
    s->readtime = float(c.now);
    EXPECT_EQ(read_pass(s).answer, 1) << c.what;
    EXPECT_TRUE(defined("a")) << c.what;
    EXPECT_FALSE(defined("b")) << c.what;
    Tnow = 50;
    EXPECT_EQ(read_pass(s).answer, 0) << c.what;
    EXPECT_TRUE(defined("b")) << c.what;
  }

  reset_all_but_platform();
  Link link([](int fd) {
    send_text(fd, "<ctl_at T=5/>\n" + spheres("s") + "<time/>");
    std::string reply = read_line(fd);
    EXPECT_EQ(reply, "T= 5\n");
    end_with_end_of_socket(fd);
  });
  wait_for_data(link.stream);
  EXPECT_EQ(read_pass(link.stream).answer, 1);
  EXPECT_FALSE(defined("s"));
  Tnow = 5;
  pass_until_ended(link.stream);
  link.client.join();
  EXPECT_TRUE(defined("s"));
}

// Far ahead of the clock a pass handles 4 tags; markers among them, at or
// before the clock, leave that count as it is.
TEST(TimingMarker, MarkersDoNotCountAmongThePacedTags) {
  Tnow = 10;
  std::string text;
  for (int i = 0; i < 8; i++) text += "<ctl_at T=10/>\n<x/>\n";
  InputStream *s = script_stream(text);
  s->readtime = 10 + 0.81f * 25;
  PassResult r = read_pass(s);
  EXPECT_EQ(count_lines_with(r.output, "Error2: Reading line 'x/'\n"), 4) << r.output;
}

TEST(TimingMarker, OpenDefinitionIsReadToItsEndFirst) {
  open_test_window();
  Tnow = 1;
  InputStream *s = script_stream(
      "<def_obj>a\n<ctl_at T=9/>\n<tri>\n<vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/>\n</tri>\n</def_obj>\n" + spheres("b"));
  EXPECT_EQ(read_pass(s).answer, 1);
  EXPECT_EQ(qz_defobj_state, 0);
  EXPECT_TRUE(defined("a"));
  EXPECT_FALSE(defined("b"));
}

// A marker without a usable time holds nothing; "ctl_" words other than the
// marker are unknown tags.
TEST(TimingMarker, BadMarkersAndUnknownControlTagsAreReported) {
  const struct {
    const char *tag, *message;
  } cases[] = {
      {"<ctl_at/>", "Error: Reading ctl_at field T ''\n"},
      {"<ctl_at T=soon/>", "Error: Reading ctl_at field T 'soon/'\n"},
      {"<ctl_at T=nan/>", "Error: Reading ctl_at field T 'nan/'\n"},
      {"<ctl_at T=inf/>", "Error: Reading ctl_at field T 'inf/'\n"},
      {"<ctl_at t=5/>", "Error: Reading ctl_at field T 't'\n"},
      {"<ctl_atx T=5/>", "Error2: Reading line 'ctl_atx T=5/'\n"},
      {"<ctl_rewind T=5/>", "Error2: Reading line 'ctl_rewind T=5/'\n"},
  };
  for (const auto &c : cases) {
    reset_all_but_platform();
    Tnow = 1;
    InputStream *s = script_stream(std::string(c.tag) + "\n" + spheres("a"));
    s->readtime = 1;
    EXPECT_EQ(messages(read_pass(s).output), c.message) << c.tag;
    EXPECT_TRUE(defined("a")) << c.tag;
  }
}

}  // namespace
