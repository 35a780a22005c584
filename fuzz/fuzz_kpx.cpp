// The compressed-file decoder over the input bytes: the streaming reader
// through the compressed form of the tag reader and with short tokens, the
// whole-file decoder, and the segment decoder on the bytes as one segment.
#include <cstdio>
#include <cstdlib>

#include "harness.h"
#include "input/kpx.h"
#include "input/streams.h"
#include "input/tag_reader.h"

namespace {

KpxFile *reader_over(const uint8_t *data, size_t size) {
  KpxFile *h = new KpxFile;
  h->file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!h->file) abort();
  return h;
}

void read_as_script(const uint8_t *data, size_t size) {
  InputStream s;
  s.kind = QZ_KPX_FILE;
  s.kpx = reader_over(data, size);
  // A reader that stops making progress shows up as a timeout.
  while (QZ_XML_parse(&s, QZ_tag, QZ_contents)) {
  }
  QZKpx_File_Close(s.kpx);
  s.kpx = nullptr;
}

// Short tokens split tags and quoted text at every length.
void read_short_tokens(const uint8_t *data, size_t size) {
  KpxFile *h = reader_over(data, size);
  char token[8];
  while (!QZKpx_Feof(h) && QZKpx_ReadString(h, "<>\n", token, sizeof token)) {
  }
  QZKpx_File_Close(h);
}

void decode_whole(const uint8_t *data, size_t size) {
  unsigned char *out = nullptr;
  long n = 0;
  if (QZKpx_Decompress_File2Buffer(fuzz_write_input("in.kpx", data, size), &out, &n) == 1) delete[] out;
}

void decode_segment(const uint8_t *data, size_t size) {
  KpxBytes segment(data, data + size);
  QZKpx_Decompress_Seg(segment);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;  // fmemopen needs a byte; an empty file is read in the tests
  read_as_script(data, size);
  read_short_tokens(data, size);
  decode_whole(data, size);
  decode_segment(data, size);
  return 0;
}
