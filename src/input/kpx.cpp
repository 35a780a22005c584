// Compressed scene and picture files: a chain of segments, each decoded by
// repeated byte-pair expansion, read token by token or whole.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "input/input.h"
#include "input/tag_lexer.h"

KpxNode *QZkpxfreelist1 = nullptr;

namespace {

constexpr int QZ_KPX_REFILL = 2048;  // nodes added to the free list at a time
std::vector<std::unique_ptr<KpxNode[]>> node_blocks;  // every block ever added, for kpx_free_nodes

KpxNode *take_node() {
  if (!QZkpxfreelist1) {
    KpxNode *block = node_blocks.emplace_back(new KpxNode[QZ_KPX_REFILL]).get();
    for (int k = 0; k < QZ_KPX_REFILL - 1; k++) block[k].next = &block[k + 1];
    block[QZ_KPX_REFILL - 1].next = nullptr;
    QZkpxfreelist1 = block;
  }
  KpxNode *node = QZkpxfreelist1;
  QZkpxfreelist1 = node->next;
  node->next = nullptr;
  return node;
}

void give_node(KpxNode *node) {
  node->next = QZkpxfreelist1;
  QZkpxfreelist1 = node;
}

}  // namespace

void kpx_free_nodes() {
  QZkpxfreelist1 = nullptr;
  node_blocks.clear();
}

namespace {

// The first byte of the list, removed; -1 when the list is empty.
int pop_front(KpxList &list) {
  KpxNode *node = list.head;
  if (!node) return -1;
  list.head = node->next;
  if (!list.head) list.tail = nullptr;
  list.count--;
  int byte = node->byte;
  give_node(node);
  return byte;
}

// Moves every node of from to the end of to.
void append_list(KpxList &to, KpxList &from) {
  if (!from.head) return;
  if (to.tail)
    to.tail->next = from.head;
  else
    to.head = from.head;
  to.tail = from.tail;
  to.count += from.count;
  from = KpxList{};
}

// The reader's decoded text not yet handed out, as a list, and back.
KpxList waiting_text(const KpxFile *h) { return {h->head, h->tail, h->waiting}; }

void keep_waiting_text(KpxFile *h, const KpxList &text) {
  h->head = text.head;
  h->tail = text.tail;
  h->waiting = text.count;
}

// ======================================================================
// One layer of pair expansion
// ======================================================================

struct Layer {
  int escape = 0;
  int codes = 0;
  int code_of[256];  // code index of a byte, or -1
  unsigned char first[256], second[256];
};

bool cut_short() {
  printf("Error: Corrupted compressed file (layer header cut short).\n");
  return false;
}

bool read_layer_header(KpxList &list, Layer &layer) {
  layer.escape = pop_front(list);
  layer.codes = pop_front(list);
  if (layer.codes < 0) return cut_short();
  for (int &c : layer.code_of) c = -1;
  for (int k = 0; k < layer.codes; k++) {
    int key = pop_front(list), a = pop_front(list), b = pop_front(list);
    if (b < 0) return cut_short();
    layer.code_of[key] = k;
    layer.first[k] = static_cast<unsigned char>(a);
    layer.second[k] = static_cast<unsigned char>(b);
  }
  int separator = pop_front(list);
  if (separator < 0) return cut_short();
  if (separator != '[') {
    printf("Error3: Corrupted compressed file. (%d)\n", separator);
    return false;
  }
  return true;
}

// One walk over the text: escaped bytes are taken literally, codes become
// their pair, and bytes produced here are not looked at again.
bool expand_layer(KpxList &list, const Layer &layer) {
  if (layer.codes == 0) return true;
  for (KpxNode *p = list.head; p; p = p->next) {
    if (p->byte == layer.escape) {
      KpxNode *literal = p->next;
      if (!literal) {
        printf("Error: Corrupted compressed file (escape byte at the end).\n");
        return false;
      }
      p->byte = literal->byte;
      p->next = literal->next;
      if (list.tail == literal) list.tail = p;
      give_node(literal);
      list.count--;
    } else if (int k = layer.code_of[p->byte]; k >= 0) {
      if (list.count >= QZ_KPX_SEGMENT_LIMIT) {
        printf("Error: Corrupted compressed file (decoded text too large).\n");
        return false;
      }
      KpxNode *pair = take_node();
      pair->byte = layer.second[k];
      pair->next = p->next;
      p->byte = layer.first[k];
      p->next = pair;
      if (list.tail == p) list.tail = pair;
      list.count++;
      p = pair;
    }
  }
  return true;
}

// ======================================================================
// Segments in a file
// ======================================================================

struct SegmentEnd {
  int checksum = 0;
  int terminator = 0;
};

// The segment's header bytes and payload as they stand in the file.
bool read_raw_segment(FILE *f, KpxList &seg, SegmentEnd &end) {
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
  kpx_list_push(seg, 'e');
  kpx_list_push(seg, 'b');
  kpx_list_push(seg, static_cast<unsigned char>(passes));
  long length = (long(l1) << 16) | (l2 << 8) | l3, got = 0;
  for (; got < length && (c = getc(f)) != EOF; got++) kpx_list_push(seg, static_cast<unsigned char>(c));
  end.checksum = getc(f);
  end.terminator = getc(f);
  if (got < length) printf("Error: Unexpectedly short file.\n");
  if (end.terminator != ']' && end.terminator != '[') {
    printf("Error4: Reading compressed file. (%d)\n", end.terminator);
    return false;
  }
  return true;
}

void check_sum(const KpxList &text, int stored) {
  unsigned sum = 0;
  for (const KpxNode *p = text.head; p; p = p->next) sum += p->byte;
  sum &= 0xff;
  if (static_cast<int>(sum) != stored) printf("Error: Checksum mismatch (%dvs%d)\n", sum, stored);
}

// Reads and decodes the next segment into text; last tells whether it ended
// the file. A failed segment leaves text empty.
bool load_segment(FILE *f, KpxList &text, bool streaming, int *last) {
  SegmentEnd end;
  bool ok = read_raw_segment(f, text, end);
  if (ok && !QZKpx_Decompress_Seg(text)) {
    if (streaming) printf("Error5: Uncompressing file. \n");
    ok = false;
  }
  if (!ok) {
    kpx_list_release(text);
    return false;
  }
  check_sum(text, end.checksum);
  *last = end.terminator == ']';
  return true;
}

}  // namespace

void kpx_list_push(KpxList &list, unsigned char byte) {
  KpxNode *node = take_node();
  node->byte = byte;
  if (list.tail)
    list.tail->next = node;
  else
    list.head = node;
  list.tail = node;
  list.count++;
}

void kpx_list_release(KpxList &list) {
  if (list.head) {
    list.tail->next = QZkpxfreelist1;
    QZkpxfreelist1 = list.head;
  }
  list = KpxList{};
}

int QZKpx_Decompress_Seg(KpxList &list) {
  if (pop_front(list) != 'e') {
    printf("Error1a: This does not look like a compressed file.\n");
    return 0;
  }
  if (pop_front(list) != 'b') {
    printf("Error2a: This does not look like a compressed file.\n");
    return 0;
  }
  int passes = pop_front(list);
  Layer layer;
  for (int pass = 0; pass < passes; pass++)
    if (!read_layer_header(list, layer) || !expand_layer(list, layer)) return 0;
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
  return h;
}

void QZKpx_File_Close(KpxFile *h) {
  if (!h || !h->file) {
    printf("KPX Error: File not open for reading.\n");
    return;
  }
  fclose(h->file);
  KpxList rest = waiting_text(h);
  kpx_list_release(rest);
  delete h;
}

int QZKpx_Feof(KpxFile *h) { return h ? h->at_end : 1; }

namespace {

// Loads the next segment when fewer than want bytes wait, and further ones
// while an empty segment leaves nothing waiting. A failed segment ends the
// reader, so that a caller ignoring the failure does not retry it.
bool top_up(KpxFile *h, int want) {
  do {
    if (h->waiting >= want || h->last_segment) return true;
    KpxList text, waiting = waiting_text(h);
    if (!load_segment(h->file, text, true, &h->last_segment)) {
      h->at_end = h->last_segment = 1;
      return false;
    }
    h->total += text.count;
    append_list(waiting, text);
    keep_waiting_text(h, waiting);
  } while (h->waiting == 0);
  return true;
}

int next_byte(KpxFile *h) {
  KpxList waiting = waiting_text(h);
  int byte = pop_front(waiting);
  keep_waiting_text(h, waiting);
  return byte;
}

// The start of every read: len bytes kept waiting where the file allows; a
// reader with nothing left to hand out is at its end.
bool start_token(KpxFile *h, int len) {
  if (!top_up(h, len)) return false;
  if (h->waiting == 0) h->at_end = 1;
  return true;
}

// Takes the next token off the waiting text, at most limit bytes of it (no
// limit when negative), handing each byte to keep together with whether it is
// the '>' that ends the token. Segments are read as one text: when the
// waiting text runs out inside a token, the next segment is loaded first.
// Returns false after a failed segment.
template <class Keep>
bool take_token(KpxFile *h, const char *delimiters, int limit, Keep keep) {
  bool quote = false;
  for (int taken = 0; taken != limit; taken++) {
    if (!h->head && taken > 0 && !top_up(h, 1)) return false;
    if (!h->head) return true;
    unsigned char c = h->head->byte;
    bool ends = c != 0 && strchr(delimiters, c) && !quote && !(c == '<' && taken == 0);
    if (ends && c != '>') {
      if (c == '\n') next_byte(h);
      return true;
    }
    keep(static_cast<char>(next_byte(h)), ends);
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
  bool ok = take_token(h, delimiters, len - 1, [&](char c, bool) { buffer[n++] = c; });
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
  // Each segment's nodes go back to the free list at once: a node is many
  // times the size of its byte, so only one segment is ever held as a list.
  std::vector<unsigned char> all;
  for (int last = 0; !last;) {
    KpxList text;
    bool ok = load_segment(f, text, false, &last);
    if (ok && long(all.size()) + text.count > QZ_KPX_FILE_LIMIT) {
      printf("Error: Compressed file '%s' too large.\n", path);
      ok = false;
    }
    if (!ok) {
      kpx_list_release(text);
      fclose(f);
      return 0;
    }
    for (const KpxNode *p = text.head; p; p = p->next) all.push_back(p->byte);
    kpx_list_release(text);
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
  return h->head && h->head->byte == '<' ? KpxToken::tag : KpxToken::text;
}

// The token next_token told of, whole, into buf (QZ_BUFSIZE bytes): a tag's
// text without its brackets, or a run of text. Like a plain file's texts, an
// over-long one keeps its first QZ_BUFSIZE - 1 bytes and drops the rest with
// one warning, instead of arriving in pieces.
void read_token_text(KpxFile *h, KpxToken kind, char *buf) {
  bool tag = kind == KpxToken::tag, opening = tag;
  qz_lex::BoundedText out{buf, tag ? "tag" : "contents"};
  if (kind != KpxToken::none)
    take_token(h, "<>", -1, [&](char c, bool ends) {
      if (opening)
        opening = false;
      else if (!(tag && ends))
        out.put(static_cast<unsigned char>(c));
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
