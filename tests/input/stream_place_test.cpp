// A plain stream's place: a stream opened again at it delivers what the
// original delivers from there, with the stream's clock and counts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "delivery.h"
#include "input/streams.h"
#include "input/tag_reader.h"

namespace {

// n tags whose contents grow, so that the file spans several of the reader's blocks.
std::string long_script(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += "<t" + std::to_string(i) + ">" + std::string(i % 50, 'c') + "\n";
  return text;
}

std::vector<Delivery> read_n(PlainScript &script, int n) {
  std::vector<Delivery> out;
  for (int i = 0; i < n; i++) out.push_back(script.read());
  return out;
}

struct PlaceCase {
  const char *name;
  int tags_before;  // read before the place is taken
};

class PlaceOfStream : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceOfStream, StreamAtPlaceReadsOnAsTheOriginal) {
  const int total = 6000;  // about 170 KiB: the reader refills its block a few times
  PlainScript original(long_script(total));
  read_n(original, GetParam().tags_before);
  original.stream->readtime = 12.5f;
  original.stream->resume_at = 3.25;
  original.stream->serial = 4;
  original.stream->tags_done = 77;
  original.stream->tags_known = 90;
  std::optional<StreamPlace> place = stream_place(original.stream);
  ASSERT_TRUE(place);
  PlainScript again(test_stream(stream_at_place(*place)));
  ASSERT_NE(again.stream, nullptr);
  EXPECT_EQ(again.stream->readtime, 12.5f);
  EXPECT_EQ(again.stream->resume_at, 3.25);
  EXPECT_EQ(again.stream->serial, 4);
  EXPECT_EQ(again.stream->tags_done, 77);
  EXPECT_EQ(again.stream->tags_known, 90);
  std::vector<Delivery> rest = original.read_all();
  EXPECT_EQ(read_n(again, int(rest.size())), rest);
}

const PlaceCase place_cases[] = {
    {"at_the_start", 0},
    {"inside_the_first_block", 10},
    {"after_refills", 4321},
    {"at_the_last_tag", 5999},
};

void PrintTo(const PlaceCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(PlainFile, PlaceOfStream, testing::ValuesIn(place_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StreamPlace, UnopenedStreamStaysToBeOpened) {
  std::string path = make_temp_dir() + "/later.dat";
  InputStream *s = test_stream(new_file_stream(path.c_str()));
  std::optional<StreamPlace> place = stream_place(s);
  ASSERT_TRUE(place);
  write_file(path, "<a>1");  // made after the place was taken: nothing was read of it
  InputStream *again = test_stream(stream_at_place(*place));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->fp, nullptr);
  EXPECT_EQ(again->active, 1);
}

TEST(StreamPlace, NoPlaceBeyondAByteOffset) {
  std::string dir = make_temp_dir();
  EXPECT_FALSE(stream_place(test_stream(new_file_stream((dir + "/scene.kpx").c_str()))));
  EXPECT_FALSE(stream_place(test_stream(new_socket_stream(5555))));
  std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  InputStream *s = test_stream(new_file_stream(fifo.c_str()));
  s->fp = plain_file_adopt(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  EXPECT_FALSE(stream_place(s));
}

// The file changed under the viewer: a place past its end, or no file at all.
TEST(StreamPlace, FileShorterOrGoneGivesNoStream) {
  PlainScript script(long_script(3000));
  read_n(script, 2000);
  std::optional<StreamPlace> place = stream_place(script.stream);
  ASSERT_TRUE(place);
  write_file(place->name, "<a>");
  EXPECT_EQ(stream_at_place(*place), nullptr);
  unlink(place->name.c_str());
  EXPECT_EQ(stream_at_place(*place), nullptr);
}

}  // namespace
