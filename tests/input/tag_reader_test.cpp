// The plain-file tag reader: lexical rules, end of input and over-long text.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "delivery.h"
#include "input/streams.h"
#include "input/tag_reader.h"

namespace {

// One whole file and the full list of reads it must give. The last value of a delivery is the
// stream's active flag: 1 while reading may go on, 0 once the end was met.
struct LexCase {
  const char *name;
  std::string text;
  std::vector<Delivery> expected;
};

// Contents end at the first '<', even a comment's, so "two" in comment_after_contents is dropped.
// That '<' also keeps the stream active: "<a>x<" needs one more, empty delivery to reach the end,
// while "<a>xyz" would end with its first. Carriage returns vanish before anything is matched,
// which is why "<!\r--" still opens a comment.
const LexCase lex_cases[] = {
    {"junk_before_tag_and_crlf", "junk <a x=1>  hello\r\n <b>", {{"a x=1", "hello", 1}, {"b", "", 0}}},
    {"comment_with_inner_gt_and_dashes", "<!-- a > b -- c --> text <t>", {{"t", "", 0}}},
    {"single_dash_does_not_end_comment", "<!-- x -> <a> --> <t>z", {{"t", "z", 0}}},
    {"three_dashes_end_comment", "<!-- x --->skipped<t>", {{"t", "", 0}}},
    {"dashes_right_after_opener", "<!---->x<t>", {{"t", "", 0}}},
    {"dash_gt_resets_count", "<!-- -->-<t>", {{"t", "", 0}}},
    {"consecutive_comments", "<!--1--><!-- 2 --> <t>c", {{"t", "c", 0}}},
    {"comment_after_contents", "<a>one<!-- c --> two<b>", {{"a", "one", 1}, {"b", "", 0}}},
    {"not_a_comment", "<!-x><a!--y>", {{"!-x", "", 1}, {"a!--y", "", 0}}},
    {"empty_file", "", {{"", "", 0}}},
    {"only_junk", "no tags here", {{"", "", 0}}},
    {"end_inside_tag", "<a>x<abc de", {{"a", "x", 1}, {"abc de", "", 0}}},
    {"end_inside_comment", "<a>x<!-- never closed <b>", {{"a", "x", 1}, {"", "", 0}}},
    {"end_inside_contents", "<a>one<b>two\r\n", {{"a", "one", 1}, {"b", "two", 0}}},
    {"bare_open_at_end", "<a>x<", {{"a", "x", 1}, {"", "", 0}}},
    {"trimmed_and_cr_dropped", "< \t a\r\n b \r\n>\r\n line1\r\nline2 \t\r\n<e>",
     {{"a\n b", "line1\nline2", 1}, {"e", "", 0}}},
    {"cr_inside_comment_opener", "<!\r--x--><!-\r-y--><t>", {{"t", "", 0}}},
    {"tags_of_two_and_one_byte", "<ab>1<a>2<c", {{"ab", "1", 1}, {"a", "2", 1}, {"c", "", 0}}},
    {"slashes_are_tag_text", "<time/></obj><>", {{"time/", "", 1}, {"/obj", "", 1}, {"", "", 0}}},
};

// The test library finds this by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const LexCase &c, std::ostream *os) { *os << c.name; }

class LexicalForm : public testing::TestWithParam<LexCase> {};

// Comparing the whole sequence also catches a delivery too many or too few, and an active flag
// that falls early or late.
TEST_P(LexicalForm, DeliversTagsContentsAndEnd) {
  PlainScript script(GetParam().text);
  EXPECT_EQ(script.read_all(), GetParam().expected);
}

// The name field becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PlainFile, LexicalForm, testing::ValuesIn(lex_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Capture starts after the script is opened, so only output made by the reads counts; the
// deliveries themselves are not compared here.
TEST(PlainFile, ReadsThroughSharedBuffersWithoutFurtherOutput) {
  PlainScript script("<a>1<b>2");
  testing::internal::CaptureStdout();
  script.read_all();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Tags, comments, carriage returns and contents of every length over some
// ten of the file's blocks, so that a block ends at many kinds of place. After
// each read the file stands at the next tag.
TEST(PlainFile, ReadsAcrossBufferRefillsAndLeavesTheFileAtTheNextTag) {
  std::string text;
  std::vector<Delivery> expected;
  std::vector<long> next_tag_at;
  for (int i = 0; i < 30000; i++) {
    // The comment closes with "-\r->", which ends it only if the carriage return is dropped before
    // the dashes are counted.
    if (i % 7 == 0) text += "<!-- c" + std::to_string(i) + " -\r-> ";
    std::string contents(i % 13, 'x');
    text += "<t" + std::to_string(i) + " a=\r\n" + std::to_string(i % 5) + ">" + contents + "\r\n";
    // The expected text has lost the carriage return inside the tag and the line end after the
    // contents. With i = 8 the tag is "t8 a=\n3" and the contents are eight x's.
    expected.push_back({"t" + std::to_string(i) + " a=\n" + std::to_string(i % 5), contents, 1});
    // The offset just past this entry, where the next one starts; if that one opens with a
    // comment, the file must stand before the comment.
    next_tag_at.push_back(static_cast<long>(text.size()));
  }
  // The last tag is followed by the end of the file instead of another '<'.
  expected.back().active = 0;
  PlainScript script(text);
  for (size_t i = 0; i < expected.size(); i++) {
    SCOPED_TRACE("tag " + std::to_string(i));
    ASSERT_EQ(script.read(), expected[i]);
    const PlainFile *file = script.stream->fp;
    // The descriptor stands after the whole block last read, so the bytes still unread in the
    // buffer are taken off: at offset 1000 with 300 unread, the reader's place is 700.
    ASSERT_EQ(lseek(file->fd, 0, SEEK_CUR) - (file->end - file->pos), next_tag_at[i]);
  }
}

// ---- The file's block boundary ----

struct BoundaryCase {
  const char *name;
  std::string text;
  // Must not exceed the text's length. With 2, "<!--c-->" is split after "<!".
  size_t in_first_block;  // bytes of text before the boundary
  std::vector<Delivery> expected;
};

// The splits fall where the reader must carry something over a refill: a half-matched comment
// opener, the dashes counted before a closing '>', or a tag begun but not ended. In at_end_of_file
// the block and the file end together, so only the next refill finds the end.
const BoundaryCase boundary_cases[] = {
    {"inside_tag_text", "<mo obj=b1 T1=1/>rest<n>", 6, {{"mo obj=b1 T1=1/", "rest", 1}, {"n", "", 0}}},
    {"after_tag_start", "<abc>x<n>", 1, {{"abc", "x", 1}, {"n", "", 0}}},
    {"inside_first_three_bytes", "<abc>x<n>", 3, {{"abc", "x", 1}, {"n", "", 0}}},
    {"after_tag_end", "<abc>x<n>", 5, {{"abc", "x", 1}, {"n", "", 0}}},
    {"before_lt_ending_contents", "<a>xyz<b>", 6, {{"a", "xyz", 1}, {"b", "", 0}}},
    {"after_lt_ending_contents", "<a>xyz<b>q", 7, {{"a", "xyz", 1}, {"b", "q", 0}}},
    {"after_cr_in_contents", "<a>one\r\ntwo<b>", 7, {{"a", "one\ntwo", 1}, {"b", "", 0}}},
    {"before_cr_in_contents", "<a>one\r\ntwo<b>", 6, {{"a", "one\ntwo", 1}, {"b", "", 0}}},
    {"after_cr_in_tag", "<a\r\nb>c<d>", 3, {{"a\nb", "c", 1}, {"d", "", 0}}},
    {"inside_comment_opener", "<!--c--><t>x", 2, {{"t", "x", 0}}},
    {"inside_comment_closer", "<!-- c --><t>x", 9, {{"t", "x", 0}}},
    {"at_end_of_file", "<a>xyz", 6, {{"a", "xyz", 0}}},
    {"before_final_cr", "<a>x\r", 4, {{"a", "x", 0}}},
};

void PrintTo(const BoundaryCase &c, std::ostream *os) { *os << c.name; }

class BlockBoundary : public testing::TestWithParam<BoundaryCase> {};

// A comment fills the first block up to the case's text, so that the
// boundary falls where the case says.
TEST_P(BlockBoundary, SplitsNothing) {
  const BoundaryCase &c = GetParam();
  // The 7 is the length of "<!--" plus "-->", so the filler takes exactly QZ_FILE_BUFSIZE -
  // in_first_block bytes. Being a comment, it adds no delivery of its own.
  std::string filler = "<!--" + std::string(QZ_FILE_BUFSIZE - c.in_first_block - 7, 'x') + "-->";
  PlainScript script(filler + c.text);
  EXPECT_EQ(script.read_all(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(PlainFile, BlockBoundary, testing::ValuesIn(boundary_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A FIFO whose writer sends a few bytes at a time hands each read only what
// has arrived: every refill is short, and none of them is the end.
TEST(PlainFile, FifoFedInSmallWritesDeliversWhatAFileDoes) {
  std::string text;
  for (int i = 0; i < 40; i++)
    text += "<t" + std::to_string(i) + " a=\r\n1><!-- c" + std::to_string(i) + " -\r-> " + std::string(i % 5, 'x') + "\r\n";
  std::string fifo = make_temp_dir() + "/fifo.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Reader and writer need separate processes because opening either end of a FIFO blocks until
  // the other end is opened. The text is built before the fork, so both have it.
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    // Chunks run 1, 2, up to 7 bytes and then start again at 1. The position advances by the chunk
    // just sent before n changes; the other order would skip or repeat bytes.
    for (size_t at = 0, n = 1; fd >= 0 && at < text.size(); at += n, n = n % 7 + 1) {
      // The last chunk is cut to what remains. The child leaves through _exit, so it neither runs
      // the test program's exit handlers nor flushes output buffers copied from the parent.
      if (write(fd, text.data() + at, std::min(n, text.size() - at)) < 0) _exit(1);
      // The pause gives the reader time to empty the pipe, so that its next read comes up short.
      usleep(500);
    }
    _exit(0);
  }
  std::vector<Delivery> got = PlainScript(open_script(fifo)).read_all();
  int status = 0;
  // The writer's exit closes its end, which is what the reader sees as the end of input. Waiting
  // here reaps the child and tells whether a write failed.
  waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
  // The reference is the same text read from a regular file, so this checks that both sources
  // agree, not what the deliveries are.
  EXPECT_EQ(got, PlainScript(text).read_all());
}

// ---- Over-long text: first QZ_BUFSIZE - 1 bytes kept, rest dropped, one warning ----

struct LongCase {
  const char *name;
  size_t tag_len, contents_len;
  const char *warning;  // expected output, empty for none
};

// The lengths follow QZ_BUFSIZE but the warnings spell out 24999, so a change of that constant
// needs new texts here. The exact fits and tag_one_over pin the limit to the byte: one place is
// kept for the terminating zero.
const LongCase long_cases[] = {
    {"tag_fits_exactly", QZ_BUFSIZE - 1, 3, ""},
    {"tag_one_over", QZ_BUFSIZE, 3, "Warning: tag longer than 24999 bytes truncated.\n"},
    {"tag_far_over", 3 * QZ_BUFSIZE, 3, "Warning: tag longer than 24999 bytes truncated.\n"},
    {"contents_fit_exactly", 3, QZ_BUFSIZE - 1, ""},
    {"contents_far_over", 3, 3 * QZ_BUFSIZE, "Warning: contents longer than 24999 bytes truncated.\n"},
};

void PrintTo(const LongCase &c, std::ostream *os) { *os << c.name; }

class OverLong : public testing::TestWithParam<LongCase> {};

// The capture covers the first read alone, which takes in both the long text and its warning. The
// second read shows that the surplus was consumed: were it left in the file, it could spill into
// the next delivery.
TEST_P(OverLong, KeepsPrefixSkipsRestAndReadsOn) {
  const LongCase &c = GetParam();
  std::string tag(c.tag_len, 't'), contents(c.contents_len, 'c');
  PlainScript script("<" + tag + ">" + contents + "<next>after");
  testing::internal::CaptureStdout();
  Delivery first = script.read();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warning);
  EXPECT_EQ(first.tag, tag.substr(0, QZ_BUFSIZE - 1));
  EXPECT_EQ(first.contents, contents.substr(0, QZ_BUFSIZE - 1));
  EXPECT_EQ(script.read(), (Delivery{"next", "after", 0}));
}

INSTANTIATE_TEST_SUITE_P(PlainFile, OverLong, testing::ValuesIn(long_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The comment is four times the size of a text buffer, yet the tag after it must arrive in the
// same read and without a warning.
TEST(PlainFile, OverLongCommentIsNotBounded) {
  // A comment is skipped, not stored, so its length does not matter.
  PlainScript script("<!--" + std::string(4 * QZ_BUFSIZE, 'x') + "--><t>c");
  testing::internal::CaptureStdout();
  EXPECT_EQ(script.read(), (Delivery{"t", "c", 0}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The warning is given per tag, not once per stream; each tag here is eleven bytes over the limit.
TEST(PlainFile, EachOverLongTagWarnsOnce) {
  std::string big(QZ_BUFSIZE + 10, 'x');
  PlainScript script("<" + big + "><" + big + ">");
  testing::internal::CaptureStdout();
  script.read_all();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: tag longer than 24999 bytes truncated.\n"
            "Warning: tag longer than 24999 bytes truncated.\n");
}

// ---- Dispatch by kind ----

TEST(StreamKinds, UnknownKindEndsStreamWithOneLine) {
  InputStream s;
  s.kind = 7;
  // Old text is put into the shared buffers so that the checks below prove they were emptied, not
  // merely found empty.
  strcpy(QZ_tag, "stale");
  strcpy(QZ_contents, "stale");
  testing::internal::CaptureStdout();
  // The returned 0 agrees with the active flag, which the call itself clears.
  EXPECT_EQ(QZ_XML_parse(&s, QZ_tag, QZ_contents), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: stream kind 7 not supported\n");
  EXPECT_EQ(s.active, 0);
  EXPECT_STREQ(QZ_tag, "");
  EXPECT_STREQ(QZ_contents, "");
}

// A default stream has no file to read. It must end as quietly as an empty file does, with the old
// tag cleared so that a caller does not take it for a new one.
TEST(StreamKinds, PlainStreamWithoutOpenFileDeliversNothing) {
  InputStream s;
  strcpy(QZ_tag, "stale");
  EXPECT_EQ(QZ_XML_parse(&s, QZ_tag, QZ_contents), 0);
  EXPECT_EQ(s.active, 0);
  EXPECT_STREQ(QZ_tag, "");
}

// A directory opens as a file but every read fails without reaching the end.
TEST(StreamKinds, PlainStreamThatCannotBeReadEndsWithOneLine) {
  // The failed read has to end the stream just as a real end does, or a reader waiting for the end
  // would never return.
  InputStream *s = open_script(".");
  testing::internal::CaptureStdout();
  EXPECT_EQ(QZ_XML_parse(s, QZ_tag, QZ_contents), 0);
  EXPECT_EQ(QZ_XML_parse(s, QZ_tag, QZ_contents), 0);  // the closing read says nothing more
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Cannot read .\n");
  EXPECT_EQ(s->active, 0);
}

}  // namespace
