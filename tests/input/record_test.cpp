// Recording the socket stream: the record file's opening, what a delivery
// writes, and the real socket path into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "core/settings.h"
#include "input/socket.h"
#include "script/script.h"
#include "socket_link.h"
#include "support.h"

namespace {

TEST(RecordFile, OnlyARegularFileIsCreatedOrEmptied) {
  std::string dir = make_temp_dir();
  write_file(dir + "/old.dat", "an earlier session\n");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char *why;  // nullptr: taken
  } cases[] = {
      {dir + "/new.dat", nullptr},
      {dir + "/old.dat", nullptr},
      {dir, "not a regular file"},
      {dir + "/fifo", "not a regular file"},  // no reader: opening it would wait or fail
      {"/dev/null", "not a regular file"},
      {dir + "/no/such.dat", "No such file or directory"},
  };
  for (const auto &c : cases) {
    const char *why = QZrecord_open(c.path.c_str());
    EXPECT_STREQ(why, c.why) << c.path;
    if (!c.why) {
      EXPECT_EQ(read_file(c.path), "") << c.path;
    }
    record_reset();
  }
}

// Tags as the socket delivers them: a marker before the first tag of each
// new clock value, time requests left out, the end of input not written.
TEST(Record, DeliveriesAreWrittenWithAMarkerAtEachNewTime) {
  std::string path = make_temp_dir() + "/rec.dat";
  ASSERT_EQ(QZrecord_open(path.c_str()), nullptr);
  InputStream socket;
  socket.kind = QZ_SOCKET;
  const struct {
    double t;
    const char *tag, *contents;
  } deliveries[] = {
      {0, "def_box name=b/", ""},
      {0, "time/", ""},
      {0, "text", "two words"},
      {0, "/text", ""},
      {0.1 + 0.2, "timer", ""},  // a time request too
      {0.1 + 0.2, "time_display name=t/", ""},
      {0.5, "time/", ""},  // nothing else at 0.5: no marker
      {0.75, "", ""},      // an empty tag is a tag
  };
  for (const auto &d : deliveries) {
    Tnow = d.t;
    QZrecord_delivery(&socket, d.tag, d.contents);
  }
  socket.active = 0;
  QZrecord_delivery(&socket, "", "");
  const std::string expected =
      "<ctl_at T=0/>\n<def_box name=b/>\n<text>two words\n</text>\n"
      "<ctl_at T=0.30000000000000004/>\n<time_display name=t/>\n"
      "<ctl_at T=0.75/>\n<>\n";
  EXPECT_EQ(read_file(path), expected);
  RecordExtent extent = QZrecord_extent();
  EXPECT_EQ(extent.bytes, (long long)expected.size());
  EXPECT_EQ(extent.last_marker, 0.75);
}

// A disk that refuses the record (here a file-size limit) gets one warning;
// the session goes on unrecorded.
TEST(Record, AWriteTheDiskRefusesStopsTheRecordWithOneWarning) {
  snprintf(QZ_record_path, sizeof QZ_record_path, "%s/rec.dat", make_temp_dir().c_str());
  ASSERT_EQ(QZrecord_open(QZ_record_path), nullptr);
  InputStream socket;
  socket.kind = QZ_SOCKET;
  rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 1000;  // the captured output stays below it
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string out = output_of([&] {
    QZrecord_delivery(&socket, ("def_box name=" + std::string(2000, 'a') + " /").c_str(), "");
    QZrecord_delivery(&socket, "def_box name=b/", "");
  });
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(out, "Warning: Cannot write record file '" + std::string(QZ_record_path) +
                     "': File too large; recording stops.\n");
  EXPECT_EQ(read_file(QZ_record_path).size(), 1000u);
  EXPECT_EQ(QZrecord_extent().bytes, 1000);
}

// Through the real link: every tag the reader delivers is on disk by the
// time the pass has handled it; the time request and "EndOfSocket" are not.
TEST(Record, TheSocketStreamsDeliveriesReachTheFileAsTheyAreRead) {
  std::string path = make_temp_dir() + "/rec.dat";
  ASSERT_EQ(QZrecord_open(path.c_str()), nullptr);
  std::string on_disk_at_reply;
  Link link([&](int fd) {
    send_text(fd, "<def_box name=b/>\n<nop>some contents\n<time/>");
    read_line(fd);
    on_disk_at_reply = read_file(path);
    end_with_end_of_socket(fd);
  });
  pass_until_ended(link.stream);
  link.client.join();
  const std::string expected = "<ctl_at T=0/>\n<def_box name=b/>\n<nop>some contents\n";
  EXPECT_EQ(on_disk_at_reply, expected);
  EXPECT_EQ(read_file(path), expected);
}

}  // namespace
