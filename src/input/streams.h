// Input streams: the stream record with a plain file's own buffer, the lists
// of streams that still have input, the buffers of the current tag, and
// making and releasing stream records (streams.cpp, input_state.cpp). Uses
// the platform layer; the readers of each kind of stream build on it
// (tag_reader.h, kpx.h, socket.h).
#pragma once

#include <optional>
#include <string>

constexpr int QZ_BUFSIZE = 25000;        // tag and contents buffers
constexpr int QZ_SOCKET_BUFSIZE = 2000;  // receive buffer of a socket stream
constexpr int QZ_FILE_BUFSIZE = 1 << 16;  // block of a plain file read at once

struct KpxFile;         // compressed-file reader
struct NetServer;       // listening socket
struct NetConnection;   // accepted client

// An open plain file, read with read(2) into a buffer of its own that the tag
// reader searches in bulk (stdio would read 4 KiB per system call and keep
// its buffer to itself).
struct PlainFile {
  int fd = -1;
  int pos = 0, end = 0;  // the unread bytes of buffer
  bool at_end = false;   // a read has met the end of the file; none follows
  bool failed = false;   // a read has failed; none follows
  // More is being written to the file: a read that meets its end only finds
  // nothing yet, and the read pass stops there (the socket's record while
  // the past of a live session is shown).
  bool growing = false;
  char buffer[QZ_FILE_BUFSIZE];
};

enum InputKind { QZ_PLAIN_FILE = 0, QZ_SOCKET = 1, QZ_KPX_FILE = 2 };

struct InputStream {
  int kind = QZ_PLAIN_FILE;
  char *name = nullptr;          // owned copy of the file name
  PlainFile *fp = nullptr;       // open plain file
  KpxFile *kpx = nullptr;        // open compressed file
  int port = 0;                  // socket port
  NetServer *server = nullptr;   // 0 until the socket is set up
  NetConnection *connection = nullptr;
  int pos = 0;                   // next unread byte in buffer
  char buffer[QZ_SOCKET_BUFSIZE] = {};
  int active = 1;                // 1 while more input may follow
  float readtime = 0;            // reading clock: a running average of the time stamps read
  double resume_at = 0;          // a timing marker's time: nothing further is read before Tnow reaches it
  // Compressed streams: a tag read ahead while looking for contents, kept as
  // '<' and its text (at most QZ_BUFSIZE - 1 bytes); empty when storedtag[0] is 0.
  char storedtag[QZ_BUFSIZE + 1] = {};
  InputStream *next = nullptr;
  // Script files only: the number of the file among those opened since the
  // scene began (-1 before it is opened), and the tags handled so far, which
  // the interpreter compares with how far earlier readings of it got.
  int serial = -1;
  long tags_done = 0;
  long tags_known = -1;  // tags handled by earlier readings; -1: none opened it
  // A tag with a fatal error is skipped, not the end of the viewer: set on
  // the socket's record, which keeps the tag that ended a subscribed
  // client's stream, so that reading it again does not end the viewer.
  bool skips_faults = false;
};

// ---- Lists: streams with input left (newest first) and the socket stream ----
extern InputStream *filelist;
extern InputStream *soclist;

// Releases every stream on both lists and the socket settings: no input at
// all, as at start-up.
void input_reset();

// ---- Current tag and its contents (filled by QZ_XML_parse) ----
extern char QZ_tag[QZ_BUFSIZE];
extern char QZ_contents[QZ_BUFSIZE];

// ---- Stream records (streams.cpp) ----
// A compressed file's name: its first ".kpx" is its last four characters.
bool is_compressed_name(const char *name);
// A script-file stream: compressed when the first ".kpx" in the name ends it.
InputStream *new_file_stream(const char *name);
// Opens a plain stream's file for reading; false when it cannot. A FIFO's
// open waits for its writer.
bool open_plain_stream(InputStream *s);
// A plain file over a descriptor opened for reading elsewhere (a memory
// file in the fuzz harness); the file owns it from now on.
PlainFile *plain_file_adopt(int fd);
// Closes the descriptor and frees the file; null does nothing.
void plain_file_close(PlainFile *file);
// Bytes are left to read: in the buffer, or in the file past its read position.
bool plain_file_has_unread(const PlainFile *file);
// A socket stream on a TCP port; the interpreter's first read opens it.
InputStream *new_socket_stream(int port);
// Closes whatever the stream still holds open (file, compressed reader,
// connection, listening socket) and frees the record with its name.
void release_stream(InputStream *s);
// Releases a stream that has left filelist, except the socket stream, which
// stays allocated while soclist names it for picking reports.
void discard_stream(InputStream *s);
// ---- A script-file stream's place, for reading on from it later ----
// What a stream record holds beyond its open file: enough to open the file
// again and read on from the same byte with the same reading clock, marker
// hold and tag counts.
struct StreamPlace {
  std::string name;
  long long offset = 0;  // bytes of the file taken by the reader so far
  bool opened = false;   // the file had been opened (else it is still to be)
  int active = 1;
  float readtime = 0;
  double resume_at = 0;
  int serial = -1;
  long tags_done = 0, tags_known = -1;
};
// The place of a plain-file stream; nothing for a compressed file or a socket,
// whose reader state lies beyond a byte offset, nor for a plain file that
// cannot seek (a FIFO) or whose read has failed.
std::optional<StreamPlace> stream_place(const InputStream *s);
// A new plain-file stream at the place; null when an opened file cannot be
// opened and set there again (gone, or shorter now).
InputStream *stream_at_place(const StreamPlace &place);

// Ends the program with exit(0), output flushed, once the user has asked the
// viewer to quit (SIGINT, SIGTERM, the window's close): for the reads and
// waits that keep the message pump from running for long.
void end_if_quit_requested();
