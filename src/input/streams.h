// Input streams: the stream record, the lists of streams that still have
// input, the buffers of the current tag, and making and releasing stream
// records (streams.cpp, input_state.cpp). Uses the platform layer; the
// readers of each kind of stream build on it (tag_reader.h, kpx.h, socket.h).
#pragma once

#include <cstdio>
#include <memory>

constexpr int QZ_BUFSIZE = 25000;        // tag and contents buffers
constexpr int QZ_SOCKET_BUFSIZE = 2000;  // receive buffer of a socket stream

struct KpxFile;         // compressed-file reader
struct NetServer;       // listening socket
struct NetConnection;   // accepted client

enum InputKind { QZ_PLAIN_FILE = 0, QZ_SOCKET = 1, QZ_KPX_FILE = 2 };

struct InputStream {
  int kind = QZ_PLAIN_FILE;
  char *name = nullptr;          // owned copy of the file name
  FILE *fp = nullptr;            // open plain file
  std::unique_ptr<char[]> file_buffer;  // fp's buffer, given by open_plain_stream
  KpxFile *kpx = nullptr;        // open compressed file
  int port = 0;                  // socket port
  NetServer *server = nullptr;   // 0 until the socket is set up
  NetConnection *connection = nullptr;
  int pos = 0;                   // next unread byte in buffer
  char buffer[QZ_SOCKET_BUFSIZE] = {};
  int active = 1;                // 1 while more input may follow
  float readtime = 0;            // reading clock: a running average of the time stamps read
  // Compressed streams: a tag read ahead while looking for contents, kept as
  // '<' and its text (at most QZ_BUFSIZE - 1 bytes); empty when storedtag[0] is 0.
  char storedtag[QZ_BUFSIZE + 1] = {};
  InputStream *next = nullptr;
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
// Opens a plain stream's file for reading with a 64 KiB buffer of its own
// (stdio reads a 4 KiB block per system call otherwise); false when it cannot.
bool open_plain_stream(InputStream *s);
// A socket stream on a TCP port; the interpreter's first read opens it.
InputStream *new_socket_stream(int port);
// Closes whatever the stream still holds open (file, compressed reader,
// connection, listening socket) and frees the record with its name.
void release_stream(InputStream *s);
// Releases a stream that has left filelist, except the socket stream, which
// stays allocated while soclist names it for picking reports.
void discard_stream(InputStream *s);
// Ends the program with exit(0), output flushed, once the user has asked the
// viewer to quit (SIGINT, SIGTERM, the window's close): for the reads and
// waits that keep the message pump from running for long.
void end_if_quit_requested();
