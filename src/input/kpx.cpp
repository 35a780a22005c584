// Compressed scene and picture files: a chain of segments, each decoded by
// repeated byte-pair expansion, read token by token or whole.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input/kpx.h"
#include "input/streams.h"
#include "input/tag_lexer.h"
#include "input/tag_reader.h"

namespace {

// ======================================================================
// One layer of pair expansion
// ======================================================================

// Every byte's meaning in one layer, so that the walk is one table look-up
// per byte: it stands for length bytes, bytes[0] and bytes[1] (the byte
// itself with length 1); length 0 marks the escape.
struct Layer {
  int codes = 0;
  unsigned char length[256];
  unsigned char bytes[256][2];
};

bool corrupt(const char *why) {
  printf("Error: Corrupted compressed file (%s).\n", why);
  return false;
}

bool cut_short() { return corrupt("layer header cut short"); }

// Takes the layer header off the text from `at` on, moving `at` past it.
bool read_layer_header(const KpxBytes &text, size_t &at, Layer &layer) {
  auto take = [&]() -> int { return at < text.size() ? text[at++] : -1; };
  int escape = take();
  layer.codes = take();
  if (layer.codes < 0) return cut_short();
  for (int c = 0; c < 256; c++) {
    layer.length[c] = 1;
    layer.bytes[c][0] = static_cast<unsigned char>(c);
  }
  for (int k = 0; k < layer.codes; k++) {
    int key = take(), a = take(), b = take();
    if (b < 0) return cut_short();
    layer.length[key] = 2;
    layer.bytes[key][0] = static_cast<unsigned char>(a);
    layer.bytes[key][1] = static_cast<unsigned char>(b);
  }
  layer.length[escape] = 0;  // an escape is an escape even where it is also a code
  int separator = take();
  if (separator < 0) return cut_short();
  if (separator != '[') {
    printf("Error3: Corrupted compressed file. (%d)\n", separator);
    return false;
  }
  return true;
}

// One walk over in[0, n) into out (room for 2n bytes): escaped bytes are
// taken literally, codes become their pair, and bytes produced here are not
// looked at again. Returns the bytes written, or -1 when the text ends with
// an escape.
long expand_layer(const unsigned char *in, size_t n, unsigned char *out, const Layer &layer) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    unsigned char c = in[i++];
    unsigned length = layer.length[c];
    if (length == 0) {
      if (i == n) return -1;
      out[o++] = in[i++];
      continue;
    }
    out[o] = layer.bytes[c][0];
    out[o + 1] = layer.bytes[c][1];
    o += length;
  }
  return long(o);
}

// Decodes one pass of text (its header starting at `at`) into text, with
// spare as the buffer to write into; work counts the bytes walked so far.
bool decode_pass(KpxBytes &text, size_t &at, KpxBytes &spare, long &work) {
  Layer layer;
  if (!read_layer_header(text, at, layer)) return false;
  if (layer.codes == 0) return true;  // the text stays as it is, escapes and all
  size_t n = text.size() - at;
  work += long(n);
  if (work > QZ_KPX_WORK_LIMIT) return corrupt("too much decoding work");
  spare.resize(2 * n + 1);  // a pair may be written one byte past its length
  long written = expand_layer(text.data() + at, n, spare.data(), layer);
  if (written < 0) return corrupt("escape byte at the end");
  if (written > QZ_KPX_SEGMENT_LIMIT) return corrupt("decoded text too large");
  spare.resize(size_t(written));
  text.swap(spare);
  at = 0;
  return true;
}

// ======================================================================
// Segments in a file
// ======================================================================

struct SegmentEnd {
  int checksum = 0;
  int terminator = 0;
};

// Appends up to length bytes of the file to seg in bounded steps, so that a
// header naming a long payload costs no more memory than the file holds.
size_t read_payload(FILE *f, KpxBytes &seg, size_t length) {
  constexpr size_t step = 1 << 16;
  size_t got = 0;
  while (got < length) {
    size_t want = std::min(step, length - got);
    seg.resize(3 + got + want);
    size_t n = fread(seg.data() + 3 + got, 1, want, f);
    got += n;
    if (n < want) break;
  }
  seg.resize(3 + got);
  return got;
}

// The segment's header bytes and payload as they stand in the file.
bool read_raw_segment(FILE *f, KpxBytes &seg, SegmentEnd &end) {
  int c = getc(f);
  if (c != 'e') {
    printf("Error1: This does not look like a compressed file.\n");
    return false;
  }
  c = getc(f);
  if (c != 'b') {
    printf("Error2: This does not look like a compressed file. (%d)\n", c);
    return false;
  }
  int passes = getc(f);
  int l1 = getc(f), l2 = getc(f), l3 = getc(f);
  if (passes == EOF || l1 == EOF || l2 == EOF || l3 == EOF) {
    printf("Error3: This does not look like a compressed file.\n");
    return false;
  }
  size_t length = (size_t(l1) << 16) | (size_t(l2) << 8) | size_t(l3);
  seg.assign({'e', 'b', static_cast<unsigned char>(passes)});
  size_t got = read_payload(f, seg, length);
  end.checksum = getc(f);
  end.terminator = getc(f);
  if (got < length) printf("Error: Unexpectedly short file.\n");
  if (end.terminator != ']' && end.terminator != '[') {
    printf("Error4: Reading compressed file. (%d)\n", end.terminator);
    return false;
  }
  return true;
}

// Whether more decoded bytes still keep a file within its limit; prints
// the file's name when they do not.
bool within_file_limit(int64_t decoded, size_t more, const char *path) {
  if (decoded + int64_t(more) <= QZ_KPX_FILE_LIMIT) return true;
  printf("Error: Compressed file '%s' too large.\n", path);
  return false;
}

void check_sum(const KpxBytes &text, int stored) {
  unsigned sum = 0;
  for (unsigned char c : text) sum += c;
  sum &= 0xff;
  if (static_cast<int>(sum) != stored) printf("Error: Checksum mismatch (%dvs%d)\n", sum, stored);
}

// Reads and decodes the next segment into text; last tells whether it ended
// the file.
bool load_segment(FILE *f, KpxBytes &text, bool streaming, int *last) {
  SegmentEnd end;
  bool ok = read_raw_segment(f, text, end);
  if (ok && !QZKpx_Decompress_Seg(text)) {
    if (streaming) printf("Error5: Uncompressing file. \n");
    ok = false;
  }
  if (!ok) return false;
  check_sum(text, end.checksum);
  *last = end.terminator == ']';
  return true;
}

}  // namespace

int QZKpx_Decompress_Seg(KpxBytes &seg) {
  if (seg.size() < 1 || seg[0] != 'e') {
    printf("Error1a: This does not look like a compressed file.\n");
    return 0;
  }
  if (seg.size() < 2 || seg[1] != 'b') {
    printf("Error2a: This does not look like a compressed file.\n");
    return 0;
  }
  int passes = seg.size() > 2 ? seg[2] : 0;
  size_t at = std::min<size_t>(3, seg.size());
  KpxBytes spare;
  long work = 0;
  for (int pass = 0; pass < passes; pass++)
    if (!decode_pass(seg, at, spare, work)) return 0;
  seg.erase(seg.begin(), seg.begin() + long(at));
  return 1;
}

// ======================================================================
// The streaming reader
// ======================================================================

KpxFile *QZKpx_File_Open(const char *path, const char *mode) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    printf("KPX ERROR: Cannot open output file '%s'\n", path);
    return nullptr;
  }
  KpxFile *h = new KpxFile;
  h->file = f;
  h->mode = mode[0];
  h->path = path;
  return h;
}

void QZKpx_File_Close(KpxFile *h) {
  if (!h || !h->file) {
    printf("KPX Error: File not open for reading.\n");
    return;
  }
  fclose(h->file);
  delete h;
}

int QZKpx_Feof(KpxFile *h) { return h ? h->at_end : 1; }

namespace {

// Appends a decoded segment to the text still waiting, dropping what has
// been handed out.
void keep_waiting(KpxFile *h, const KpxBytes &text) {
  h->text.erase(h->text.begin(), h->text.begin() + long(h->next));
  h->next = 0;
  h->text.insert(h->text.end(), text.begin(), text.end());
  h->waiting = int(h->text.size());
  h->total += int64_t(text.size());
}

// Loads the next segment when fewer than want bytes wait, and further ones
// while an empty segment leaves nothing waiting. A failed segment, or one
// that takes the file past its limit, ends the reader, so that a caller
// ignoring the failure does not retry it.
bool top_up(KpxFile *h, int want) {
  do {
    if (h->waiting >= want || h->last_segment) return true;
    KpxBytes text;
    if (!load_segment(h->file, text, true, &h->last_segment) ||
        !within_file_limit(h->total, text.size(), h->path.c_str())) {
      h->at_end = h->last_segment = 1;
      return false;
    }
    keep_waiting(h, text);
  } while (h->waiting == 0);
  return true;
}

// The next byte waiting, or -1 when none is.
int peek_byte(const KpxFile *h) { return h->waiting > 0 ? h->text[h->next] : -1; }

void hand_out(KpxFile *h, int n) {
  h->next += size_t(n);
  h->waiting -= n;
}

// The start of every read: len bytes kept waiting where the file allows; a
// reader with nothing left to hand out is at its end.
bool start_token(KpxFile *h, int len) {
  if (!top_up(h, len)) return false;
  if (h->waiting == 0) h->at_end = 1;
  return true;
}

// Takes the next token off the waiting text, at most limit bytes of it (no
// limit when negative), handing runs of it to keep(bytes, count, closing),
// where closing tells that the run is the '>' that ends the token. Segments
// are read as one text: when the waiting text runs out inside a token, the
// next segment is loaded first. Returns false after a failed segment.
template <class Keep>
bool take_token(KpxFile *h, const char *delimiters, int limit, Keep keep) {
  bool delimiter[256] = {}, special[256] = {};  // tables, since every byte is tested
  for (const char *d = delimiters; *d; d++) delimiter[static_cast<unsigned char>(*d)] = true;
  std::copy(delimiter, delimiter + 256, special);
  special['"'] = true;
  bool quote = false;
  for (int taken = 0; taken != limit;) {
    if (h->waiting == 0 && taken > 0 && !top_up(h, 1)) return false;
    if (h->waiting == 0) return true;
    const unsigned char *p = h->text.data() + h->next;
    int room = limit < 0 ? h->waiting : std::min(h->waiting, limit - taken), n = 0;
    while (n < room && !special[p[n]]) n++;
    if (n > 0) {  // ordinary bytes, taken as they are
      keep(p, n, false);
      hand_out(h, n);
      taken += n;
      continue;
    }
    int c = p[0];
    bool ends = delimiter[c] && !quote && !(c == '<' && taken == 0);
    if (ends && c != '>') {
      if (c == '\n') hand_out(h, 1);
      return true;
    }
    keep(p, 1, ends);
    hand_out(h, 1);
    taken++;
    if (ends) return true;
    if (c == '"') quote = !quote;
  }
  return true;
}

}  // namespace

int QZKpx_ReadString(KpxFile *h, const char *delimiters, char *buffer, int len) {
  if (!h || !h->file || h->mode != 'r') {
    printf("KPX Error: File not open for reading.\n");
    return 0;
  }
  if (len < 1 || !start_token(h, len)) return 0;
  int n = 0;
  bool ok = take_token(h, delimiters, len - 1, [&](const unsigned char *run, int count, bool) {
    memcpy(buffer + n, run, size_t(count));
    n += count;
  });
  buffer[n] = 0;
  return ok ? 1 : 0;
}

// ======================================================================
// Whole files
// ======================================================================

int QZKpx_Decompress_File2Buffer(const char *path, unsigned char **buffer, long *size) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    printf("ERROR: Cannot open input file '%s'.  Exiting\n", path);
    return 0;
  }
  KpxBytes all, text;
  for (int last = 0; !last;) {
    if (!load_segment(f, text, false, &last) || !within_file_limit(int64_t(all.size()), text.size(), path)) {
      fclose(f);
      return 0;
    }
    all.insert(all.end(), text.begin(), text.end());
  }
  unsigned char *out = new unsigned char[all.empty() ? 1 : all.size()];
  std::copy(all.begin(), all.end(), out);  // an empty file has no data() to copy from
  *buffer = out;
  *size = long(all.size());
  fclose(f);
  return 1;
}

// ======================================================================
// The compressed-stream form of the tag reader
// ======================================================================

namespace {

enum class KpxToken { none, text, tag };

// Readies the next token and tells what it is: a tag when it starts with '<';
// none after a failed segment.
KpxToken next_token(KpxFile *h) {
  if (!start_token(h, QZ_BUFSIZE)) return KpxToken::none;
  return peek_byte(h) == '<' ? KpxToken::tag : KpxToken::text;
}

// The token next_token told of, whole, into buf (QZ_BUFSIZE bytes): a tag's
// text without its brackets, or a run of text. Like a plain file's texts, an
// over-long one keeps its first QZ_BUFSIZE - 1 bytes and drops the rest with
// one warning, instead of arriving in pieces.
void read_token_text(KpxFile *h, KpxToken kind, char *buf) {
  bool tag = kind == KpxToken::tag, opening = tag;
  qz_lex::BoundedText out{buf, tag ? "tag" : "contents"};
  if (kind != KpxToken::none)
    take_token(h, "<>", -1, [&](const unsigned char *run, int count, bool closing) {
      if (tag && closing) return;
      for (int k = 0; k < count; k++) {
        if (opening)
          opening = false;
        else
          out.put(run[k]);
      }
    });
  out.finish();
}

}  // namespace

int QZxml_parse_kpx(InputStream *stream, char *tag, char *contents) {
  KpxFile *h = stream->kpx;
  char *stored = stream->storedtag;
  tag[0] = contents[0] = 0;
  KpxToken kind = KpxToken::tag;
  if (stored[0]) {
    memcpy(tag, stored + 1, strlen(stored + 1) + 1);
    stored[0] = 0;
  } else {
    kind = next_token(h);
    read_token_text(h, kind, kind == KpxToken::tag ? tag : contents);
  }
  if (kind == KpxToken::tag) {
    if (char *close = strchr(tag, '>')) *close = 0;  // a quoted '>' ends the tag text too
    KpxToken next = next_token(h);
    if (next == KpxToken::tag) {
      stored[0] = '<';
      read_token_text(h, next, stored + 1);
    } else {
      read_token_text(h, next, contents);
    }
  }
  QZremove_leading_trailing_spaces(contents);
  stream->active = QZKpx_Feof(h) ? 0 : 1;
  return stream->active;
}
