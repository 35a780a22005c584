// The compressed format: the reader of compressed files and its decoder
// (kpx.cpp), the compressed-stream form of the tag reader, and the writer
// (kpx_pack.cpp). Uses the stream records (streams.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/streams.h"

// ---- Compressed files (kpx.cpp) ----
// Decoded text is kept in contiguous buffers: each pass of pair expansion
// reads one buffer front to back and writes the next.
using KpxBytes = std::vector<unsigned char>;

struct KpxFile {
  FILE *file = nullptr;       // read as bytes; none after closing
  KpxBytes text;              // decoded text; bytes from `next` on not yet handed out
  size_t next = 0;
  int waiting = 0;            // bytes not yet handed out
  int64_t total = 0;          // bytes decoded so far
  int at_end = 0;             // no text left and no segment to load (or a failed segment)
  int last_segment = 0;       // the segment ending with ']' has been loaded
  char mode = 'r';
  std::string path;           // for messages
};

// The largest decoded text one segment, and one whole file, may grow to; a
// pass count can otherwise double a corrupt payload hundreds of times.
constexpr int QZ_KPX_SEGMENT_LIMIT = 1 << 24;
constexpr long QZ_KPX_FILE_LIMIT = 1L << 27;
// The most bytes all passes of one segment may walk together: many passes
// that each expand a little would otherwise take seconds on a tiny file.
constexpr long QZ_KPX_WORK_LIMIT = 4L * QZ_KPX_SEGMENT_LIMIT;

// A reader with mode "r", or null after "KPX ERROR: Cannot open output file".
KpxFile *QZKpx_File_Open(const char *path, const char *mode);
// Closes the file and releases the reader with its waiting text.
void QZKpx_File_Close(KpxFile *handle);
int QZKpx_Feof(KpxFile *handle);
// The next token of decoded text, ended by a byte of delimiters outside double
// quotes: a '>' is taken, a line feed dropped, others left for the next call.
// Segments are one text: a token that a segment ends is completed from the
// next. At most len - 1 bytes are taken, so buffer needs len bytes. Returns 1, or 0
// after an error; after a failed segment the reader is at its end.
int QZKpx_ReadString(KpxFile *handle, const char *delimiters, char *buffer, int len);
// A whole file decoded into a new buffer (delete[]) of exactly *size bytes.
int QZKpx_Decompress_File2Buffer(const char *path, unsigned char **buffer, long *size);
// Decodes the segment held in seg ("e", "b", P, payload); on success seg
// holds the decoded text.
int QZKpx_Decompress_Seg(KpxBytes &seg);
// The compressed-stream form of QZ_XML_parse (sets the stream's active flag).
int QZxml_parse_kpx(InputStream *stream, char *tag, char *contents);

// ---- Compressed-file writer (kpx_pack.cpp) ----
// Text per segment the packer cuts by default: well under the decoder's limit,
// and more than the 25000 bytes the streaming reader keeps waiting.
constexpr size_t KPX_PACK_SEGMENT = 1 << 16;
constexpr int KPX_PACK_AUTO = -1;  // as many layers as still shrink the segment

// Any data in the compressed format, cut into segments of segment_size bytes
// of text (at most half of QZ_KPX_SEGMENT_LIMIT), each with passes layers
// (KPX_PACK_AUTO: as long as they shrink it).
std::string kpx_pack(const std::string &data, size_t segment_size = KPX_PACK_SEGMENT, int passes = KPX_PACK_AUTO);
// One segment of text with passes layers (KPX_PACK_AUTO as above).
std::string kpx_pack_segment(const std::string &text, int passes, bool last);
// One layer: escape byte and codes taken from bytes absent in text, "[", coded text.
std::string kpx_pack_layer(const std::string &text);
// A segment around payload as given, with the checksum of its decoded text.
std::string kpx_pack_frame(const std::string &payload, int passes, const std::string &text, bool last);
