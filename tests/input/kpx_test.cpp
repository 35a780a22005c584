// The compressed-file decoder: segment layout, pair expansion, the streaming
// token reader and the compressed form of the tag reader, on hand-made files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "input/kpx.h"
#include "input/streams.h"
#include "input/tag_reader.h"
#include "support/kpx_encoder.h"
#include "support/support.h"
#include "delivery.h"

namespace {

std::string temp_file(const std::string &bytes, const std::string &name = "f.kpx") {
  std::string path = make_temp_dir() + "/" + name;
  write_file(path, bytes);
  return path;
}

struct Decoded {
  int ok;
  std::string text;
  std::string output;
};

Decoded decode_whole(const std::string &bytes) {
  std::string path = temp_file(bytes);
  Decoded d{0, "", ""};
  d.output = output_of([&] {
    unsigned char *buf = nullptr;
    long size = -1;
    d.ok = QZKpx_Decompress_File2Buffer(path.c_str(), &buf, &size);
    if (d.ok) d.text.assign(reinterpret_cast<char *>(buf), size);
    delete[] buf;
  });
  return d;
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

// A one-pass segment with the given layer (escape, codes, '[', coded text).
std::string one_layer(const std::string &layer, const std::string &text) { return kpx_frame(layer, 1, text, true); }

TEST(KpxDecode, HandMadeSegmentsDecodeAsDescribed) {
  struct Case {
    const char *what;
    std::string file, text;
  } cases[] = {
      {"no passes carries the text", bytes({0x65, 0x62, 0, 0, 0, 3, 'a', 'b', 'c', 0x26, 0x5d}), "abc"},
      {"a code expands, an escaped code is literal",
       one_layer(bytes({0x00, 1, 0x80, 'a', 'b', '[', 0x80, 0x00, 0x80}), "ab\x80"), "ab\x80"},
      {"no codes leaves escape bytes alone", one_layer(bytes({'x', 0, '[', 'x', 'y', 'x'}), "xyx"), "xyx"},
      {"expansions are not expanded again in the same pass",
       one_layer(bytes({0x00, 2, 0x80, 'a', 'b', 0x81, 0x80, 'c', '[', 0x81}), "\x80" "c"), "\x80" "c"},
      {"a later entry for the same code wins",
       one_layer(bytes({0x00, 2, 0x80, 'a', 'b', 0x80, 'c', 'd', '[', 0x80}), "cd"), "cd"},
      {"two segments read as one text", kpx_segment("first ", 2, false) + kpx_segment("second", 2, true),
       "first second"},
  };
  for (const Case &c : cases) {
    Decoded d = decode_whole(c.file);
    EXPECT_EQ(d.ok, 1) << c.what;
    EXPECT_EQ(d.text, c.text) << c.what;
    EXPECT_EQ(d.output, "") << c.what;
  }
}

TEST(KpxDecode, EncodedScriptRoundTripsThroughManyPasses) {
  std::string text;
  for (int i = 0; i < 3000; i++) text += "<mo obj=boat" + std::to_string(i % 7) + " T1=1 T2=2 x=0 y=0 z=0/>\r\n";
  std::string file = kpx_file(text, 4, 10000);
  ASSERT_LT(file.size(), text.size() / 2);  // the passes really substitute pairs
  Decoded d = decode_whole(file);
  EXPECT_EQ(d.ok, 1);
  EXPECT_EQ(d.text, text);
}

TEST(KpxDecode, ChecksumMismatchIsReportedAndTextKept) {
  std::string file = bytes({0x65, 0x62, 0, 0, 0, 3, 'a', 'b', 'c', 0x27, 0x5d});
  Decoded d = decode_whole(file);
  EXPECT_EQ(d.ok, 1);
  EXPECT_EQ(d.text, "abc");
  EXPECT_EQ(d.output, "Error: Checksum mismatch (38vs39)\n");
}

TEST(KpxDecode, MissingFileIsReported) {
  Decoded d{0, "", ""};
  d.output = output_of([&] {
    unsigned char *buf = nullptr;
    long size = 0;
    d.ok = QZKpx_Decompress_File2Buffer("/nonexistent/x.kpx", &buf, &size);
  });
  EXPECT_EQ(d.ok, 0);
  EXPECT_EQ(d.output, "ERROR: Cannot open input file '/nonexistent/x.kpx'.  Exiting\n");
}

// Corrupt files: each is reported with one message and never read past its end.
struct Corrupt {
  const char *what;
  std::string file;
  const char *message;
};

std::vector<Corrupt> corrupt_files() {
  std::string good = kpx_segment("<a>x", 1);
  return {
      {"empty file", "", "Error1: This does not look like a compressed file.\n"},
      {"wrong first byte", "xb" + good.substr(2), "Error1: This does not look like a compressed file.\n"},
      {"wrong second byte", "ex" + good.substr(2), "Error2: This does not look like a compressed file. (120)\n"},
      {"header cut short", bytes({0x65, 0x62, 0, 0}), "Error3: This does not look like a compressed file.\n"},
      {"bad terminator", good.substr(0, good.size() - 1) + "?", "Error4: Reading compressed file. (63)\n"},
      {"bad layer separator", one_layer(bytes({0, 0, '(', 'a'}), "a"), "Error3: Corrupted compressed file. (40)\n"},
      {"payload ends inside a layer header", one_layer(bytes({0, 2, 0x80, 'a'}), ""),
       "Error: Corrupted compressed file (layer header cut short).\n"},
      {"escape as the last byte", one_layer(bytes({0, 1, 0x80, 'a', 'b', '[', 'a', 0}), "a"),
       "Error: Corrupted compressed file (escape byte at the end).\n"},
      {"second segment missing after '['", kpx_segment("<a>x", 1, false),
       "Error1: This does not look like a compressed file.\n"},
  };
}

TEST(KpxDecode, CorruptFilesFailWithTheirMessage) {
  for (const Corrupt &c : corrupt_files()) {
    Decoded d = decode_whole(c.file);
    EXPECT_EQ(d.ok, 0) << c.what;
    EXPECT_NE(d.output.find(c.message), std::string::npos) << c.what << ": " << d.output;
  }
}

TEST(KpxDecode, ShortPayloadIsReportedThenTerminatorChecked) {
  Decoded d = decode_whole(bytes({0x65, 0x62, 0, 0, 0, 9, 'a', 'b'}));
  EXPECT_EQ(d.ok, 0);
  EXPECT_EQ(d.output, "Error: Unexpectedly short file.\nError4: Reading compressed file. (-1)\n");
}

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A header naming the largest payload costs no more than the bytes the file
// really holds: 16 MB taken for a 10-byte file would show in the peak.
TEST(KpxDecode, ShortFileNamingAHugePayloadTakesLittleMemory) {
  const long before = peak_kib();
  Decoded d = decode_whole(bytes({0x65, 0x62, 0, 0xff, 0xff, 0xff, 'a', 'b', 'c', 'd'}));
  EXPECT_EQ(d.ok, 0);
  EXPECT_NE(d.output.find("Error: Unexpectedly short file.\n"), std::string::npos) << d.output;
  EXPECT_LT(peak_kib() - before, 8 * 1024);
}

// Every pass may double the text; a small file must not decode into gigabytes.
TEST(KpxDecode, ExpansionBombIsStopped) {
  std::string file = kpx_segment(std::string(QZ_KPX_SEGMENT_LIMIT + 2, 'x'), 26);
  ASSERT_LT(file.size(), 2000u);
  Decoded d = decode_whole(file);
  EXPECT_EQ(d.ok, 0);
  EXPECT_EQ(d.output, "Error: Corrupted compressed file (decoded text too large).\n");
}

// Passes that each grow the text a little stay within the size cap, yet
// together would walk hundreds of megabytes: the payload is the headers of
// every layer, then one byte. Each of the first `doubling` layers expands the
// byte code of the one before into two of its own; the layers after that
// walk the whole text without finding their code. All bytes with a meaning
// differ, so each header passes untouched through the layers before it.
std::string slowly_growing_segment(int doubling, int passes) {
  std::vector<unsigned char> spare;
  for (int b = 0; b < 256; b++)
    if (b != 1 && b != '[') spare.push_back(static_cast<unsigned char>(b));
  size_t used = 0;
  auto fresh = [&] { return char(spare.at(used++)); };
  std::vector<char> code(passes + 1);
  for (char &c : code) c = fresh();
  std::string payload;
  for (int j = 0; j < passes; j++) {
    bool grows = j < doubling;
    char key = grows ? code[j] : code[j + 1], pair = grows ? code[j + 1] : key;
    payload += std::string{fresh(), 1, key, pair, pair, '['};
  }
  return kpx_frame(payload + code[0], passes, "", true);
}

TEST(KpxDecode, DecodingWorkIsBoundedPerSegment) {
  std::string file = slowly_growing_segment(23, 40);  // 8 MB of text, each idle pass walking all of it
  ASSERT_LT(file.size(), 300u);
  Decoded d = decode_whole(file);
  EXPECT_EQ(d.ok, 0);
  EXPECT_EQ(d.output, "Error: Corrupted compressed file (too much decoding work).\n");
  // The same growth with few idle passes is ordinary work and decodes.
  Decoded fine = decode_whole(slowly_growing_segment(23, 26));
  EXPECT_EQ(fine.ok, 1) << fine.output;
  EXPECT_EQ(fine.text.size(), size_t(1) << 23);
}

// ---- The streaming reader ----

struct Reader {
  KpxFile *h;
  explicit Reader(const std::string &file) : h(QZKpx_File_Open(temp_file(file).c_str(), "r")) {}
  ~Reader() {
    if (h) QZKpx_File_Close(h);
  }
  std::string token(int len = QZ_BUFSIZE) {
    std::vector<char> buf(len);
    EXPECT_EQ(QZKpx_ReadString(h, "<>", buf.data(), len), 1);
    return buf.data();
  }
};

TEST(KpxReadString, TokensAreTagsOrTextWithQuotedBracketsKept) {
  Reader r(kpx_segment("<a x=\">\">rest<b>\"<q>\" t<c/>", 2));
  EXPECT_EQ(r.token(), "<a x=\">\">");
  EXPECT_EQ(r.token(), "rest");
  EXPECT_EQ(r.token(), "<b>");
  EXPECT_EQ(r.token(), "\"<q>\" t");
  EXPECT_EQ(r.token(), "<c/>");
  EXPECT_EQ(QZKpx_Feof(r.h), 0);
  EXPECT_EQ(r.token(), "");
  EXPECT_EQ(QZKpx_Feof(r.h), 1);
}

TEST(KpxReadString, LineFeedDelimiterIsDroppedAndLengthBounded) {
  Reader r(kpx_segment("one\ntwo three", 1));
  std::vector<char> buf(6, 'Z');
  ASSERT_EQ(QZKpx_ReadString(r.h, "\n", buf.data(), 6), 1);
  EXPECT_STREQ(buf.data(), "one");
  ASSERT_EQ(QZKpx_ReadString(r.h, "\n", buf.data(), 6), 1);
  EXPECT_STREQ(buf.data(), "two t");  // five bytes and the terminator
  EXPECT_EQ(r.h->waiting, 4);
}

TEST(KpxReadString, SecondSegmentLoadedWhenFewerThanLenWait) {
  std::string first(30000, 'a'), second = "<b>";
  Reader r(kpx_segment(first, 1, false) + kpx_segment(second, 1, true));
  EXPECT_EQ(r.token().size(), size_t(QZ_BUFSIZE - 1));
  EXPECT_EQ(r.h->last_segment, 0);
  EXPECT_EQ(r.token().size(), 30000u - (QZ_BUFSIZE - 1));  // this read found fewer waiting
  EXPECT_EQ(r.h->last_segment, 1);
  EXPECT_EQ(r.h->total, 30003);
  EXPECT_EQ(r.token(), "<b>");
}

// A small file of many large segments, decoding to 8 MiB more than the
// whole-file limit.
std::string file_beyond_the_limit() {
  constexpr long segment = 8L << 20;
  const std::string text(segment, 'x');
  const std::string middle = kpx_segment(text, 26, false);
  std::string file;
  for (long n = segment; n <= QZ_KPX_FILE_LIMIT; n += segment) file += middle;
  return file + kpx_segment(text, 26, true);
}

// Both readers hold a file to the whole-file limit, with one line that names
// it; the streaming one ends there instead of decoding on.
TEST(KpxReadString, WholeFileLimitHoldsForScriptsAsForPictures) {
  const std::string file = file_beyond_the_limit();
  ASSERT_LT(file.size(), 100000u);
  const std::string path = temp_file(file);
  const std::string message = "Error: Compressed file '" + path + "' too large.\n";
  unsigned char *buf = nullptr;
  long size = 0;
  EXPECT_EQ(output_of([&] { EXPECT_EQ(QZKpx_Decompress_File2Buffer(path.c_str(), &buf, &size), 0); }), message);
  long delivered = 0;
  int answer = 1;
  std::string out = output_of([&] {
    KpxFile *h = QZKpx_File_Open(path.c_str(), "r");
    std::vector<char> token(QZ_BUFSIZE);
    while (!QZKpx_Feof(h) && (answer = QZKpx_ReadString(h, "<>", token.data(), QZ_BUFSIZE)) == 1)
      delivered += long(strlen(token.data()));
    QZKpx_File_Close(h);
  });
  EXPECT_EQ(out, message);
  EXPECT_EQ(answer, 0);
  EXPECT_LE(delivered, QZ_KPX_FILE_LIMIT);
}

TEST(KpxReadString, ClosedOrMissingReaderIsReported) {
  char buf[8];
  std::string out = output_of([&] {
    EXPECT_EQ(QZKpx_ReadString(nullptr, "<>", buf, 8), 0);
    QZKpx_File_Close(nullptr);
    EXPECT_EQ(QZKpx_File_Open("/nonexistent/y.kpx", "r"), nullptr);
  });
  EXPECT_EQ(out,
            "KPX Error: File not open for reading.\nKPX Error: File not open for reading.\n"
            "KPX ERROR: Cannot open output file '/nonexistent/y.kpx'\n");
}

// ---- The compressed form of the tag reader ----

struct KpxScript {
  InputStream stream;
  explicit KpxScript(const std::string &file) {
    stream.kind = QZ_KPX_FILE;
    stream.kpx = QZKpx_File_Open(temp_file(file).c_str(), "r");
  }
  ~KpxScript() { QZKpx_File_Close(stream.kpx); }
  std::vector<Delivery> read_all() {
    std::vector<Delivery> out;
    for (int guard = 0; guard < 50; guard++) {
      int r = QZ_XML_parse(&stream, QZ_tag, QZ_contents);
      out.push_back({QZ_tag, QZ_contents, r});
      if (r == 0) break;
    }
    return out;
  }
};

TEST(KpxTagReader, DeliversTagsAndContentsByTheCompressedRules) {
  struct Case {
    std::string text;
    std::vector<Delivery> expected;
  } cases[] = {
      {"<a><b>c", {{"a", "", 1}, {"b", "c", 1}, {"", "", 0}}},
      {"< a >", {{" a ", "", 0}}},
      {"junk <t x=1> \r\n hello \r\n<!-- c -->", {{"", "junk", 1}, {"t x=1", "hello", 1}, {"!-- c --", "", 0}}},
      {"<a x=\">\">rest", {{"a x=\"", "rest", 1}, {"", "", 0}}},
      {"", {{"", "", 0}}},
  };
  for (const Case &c : cases) {
    KpxScript s(kpx_segment(c.text, 2));
    EXPECT_EQ(s.read_all(), c.expected) << c.text;
  }
}

TEST(KpxTagReader, StoredTagBelongsToItsOwnStream) {
  KpxScript one(kpx_segment("<a><b>c", 1)), two(kpx_segment("<x>y", 1));
  QZ_XML_parse(&one.stream, QZ_tag, QZ_contents);
  EXPECT_STREQ(one.stream.storedtag, "<b");
  QZ_XML_parse(&two.stream, QZ_tag, QZ_contents);
  EXPECT_STREQ(QZ_tag, "x");
  EXPECT_STREQ(QZ_contents, "y");
  QZ_XML_parse(&one.stream, QZ_tag, QZ_contents);
  EXPECT_STREQ(QZ_tag, "b");
  EXPECT_STREQ(QZ_contents, "c");
}

// Segments are read as one text: a token cut by a segment boundary arrives
// whole, as from one segment and, quotes aside, as from a plain file.
std::string segments(const std::vector<std::string> &pieces) {
  std::string file;
  for (size_t k = 0; k < pieces.size(); k++) file += kpx_segment(pieces[k], 1, k + 1 == pieces.size());
  return file;
}

TEST(KpxTagReader, TokensSplitBetweenSegmentsReadAsOneText) {
  const std::string rest = "<bar/><q>x</q>";
  struct Case {
    const char *split;
    std::vector<std::string> pieces;
    bool plain_alike;  // no quotes, no spaces inside brackets
  } cases[] = {
      {"inside a tag name", {"<fo", "o a=1 b=2>some text" + rest}, true},
      {"inside attributes", {"<foo a=", "1 b=2>some text" + rest}, true},
      {"inside contents", {"<foo a=1 b=2>some", " text" + rest}, true},
      {"before '<'", {"<foo a=1 b=2>some text", rest}, true},
      {"after '<'", {"<foo a=1 b=2>some text<", rest.substr(1)}, true},
      {"before '>'", {"<foo a=1 b=2", ">some text" + rest}, true},
      {"after '>'", {"<foo a=1 b=2>", "some text" + rest}, true},
      {"over three segments, one empty", {"<foo a=1 ", "", "b=2>some text<b", "ar/><q>x</q>"}, true},
      {"an empty segment between tokens", {"<foo a=1 b=2>", "", "some text" + rest}, true},
      {"inside quotes", {"<foo a=\"<", ">\">some text" + rest}, false},
  };
  for (const Case &c : cases) {
    std::string text;
    for (const std::string &p : c.pieces) text += p;
    KpxScript split(segments(c.pieces)), whole(kpx_segment(text, 1));
    std::vector<Delivery> want = whole.read_all();
    EXPECT_EQ(split.read_all(), want) << c.split;
    if (c.plain_alike) {
      EXPECT_EQ(PlainScript(text).read_all(), want) << c.split;
    }
  }
}

// Long texts shortened for failure messages: their ends and their length.
std::vector<Delivery> abridged(std::vector<Delivery> all) {
  auto cut = [](std::string &s) {
    if (s.size() > 40) s = s.substr(0, 12) + "..." + s.substr(s.size() - 12) + " (" + std::to_string(s.size()) + ")";
  };
  for (Delivery &d : all) {
    cut(d.tag);
    cut(d.contents);
  }
  return all;
}

// An over-long tag or text is cut as a plain file cuts it, with its one
// warning, also when it spans many segments.
TEST(KpxTagReader, OverLongTextIsCutLikeAPlainFilesText) {
  const std::string big(60000, 'x');
  const std::string texts[] = {
      "<" + big + " y=1>body<next/>",
      "<a>" + big + "<next/>",
      "<a><" + big + ">body<next/>",  // the long tag is read ahead while looking for contents
      "<" + std::string(QZ_BUFSIZE - 1, 't') + "><" + std::string(QZ_BUFSIZE - 1, 'u') + ">",  // fit exactly
  };
  for (const std::string &text : texts) {
    std::vector<Delivery> plain, one, many;
    std::string plain_out = output_of([&] { plain = abridged(PlainScript(text).read_all()); });
    std::string one_out = output_of([&] { one = abridged(KpxScript(kpx_segment(text, 1)).read_all()); });
    std::string many_out = output_of([&] { many = abridged(KpxScript(kpx_file(text, 1, 4096)).read_all()); });
    EXPECT_EQ(one, plain) << text.substr(0, 8);
    EXPECT_EQ(many, plain) << text.substr(0, 8);
    EXPECT_EQ(one_out, plain_out) << text.substr(0, 8);
    EXPECT_EQ(many_out, plain_out) << text.substr(0, 8);
  }
}

// A failing segment must end the stream at once: the tag reader would
// otherwise ask for the same segment for ever.
TEST(KpxTagReader, CorruptStreamEndsWithOneMessage) {
  for (const Corrupt &c : corrupt_files()) {
    std::vector<Delivery> got;
    std::string out = output_of([&] {
      KpxScript s(kpx_segment("<first>", 1, false) + c.file);
      got = s.read_all();
    });
    ASSERT_FALSE(got.empty()) << c.what;
    EXPECT_EQ(got.back().active, 0) << c.what;
    EXPECT_LE(got.size(), 3u) << c.what;
    size_t at = out.find(c.message);
    EXPECT_NE(at, std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.find(c.message, at + 1), std::string::npos) << c.what << ": " << out;
  }
}

}  // namespace
