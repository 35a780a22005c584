// Input sources: the input streams, the script's lexical reader and the string
// helpers with which the interpreter takes a tag apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
  // Script files only: the number of the file among those opened since the
  // scene began (-1 before it is opened), and the tags handled so far, which
  // the interpreter compares with how far earlier readings of it got.
  int serial = -1;
  long tags_done = 0;
  long tags_known = -1;  // tags handled by earlier readings; -1: none opened it
};

// ---- Lists: streams with input left (newest first) and the socket stream ----
extern InputStream *filelist;
extern InputStream *soclist;

// Releases every stream on both lists and the socket settings: no input at
// all, as at start-up.
void input_reset();
void socket_reset();  // the socket link's own variables; input_reset calls it

// ---- Current tag and its contents (filled by QZ_XML_parse) ----
extern char QZ_tag[QZ_BUFSIZE];
extern char QZ_contents[QZ_BUFSIZE];

// ---- Tag reader (tag_reader.cpp) ----
// Every tag and contents buffer passed here holds QZ_BUFSIZE bytes. A tag or
// contents longer than QZ_BUFSIZE - 1 bytes keeps its first QZ_BUFSIZE - 1
// bytes; the rest, up to its closing '>' or the next '<', is read and dropped,
// with one "Warning: ... truncated." line per over-long text.

// Delivers the next tag and its contents from any kind of stream and returns
// the stream's active flag (0 once the input has ended).
int QZ_XML_parse(InputStream *stream, char *tag, char *contents);
// Plain files: the next tag and contents, trimmed; carriage returns dropped.
void QZxml_parse(FILE *fp, char *tag, char *contents);
void QZxml_get_next_tag(FILE *fp, char *tag);        // the tag half
void QZxml_get_contents(FILE *fp, char *contents);  // the contents half

// ---- String helpers for taking a tag apart ----
// Removes, in place, leading and trailing spaces, tabs, line feeds and CRs.
void QZremove_leading_trailing_spaces(char *s);
// 1 when c is in set or is the terminating 0, else 0.
int QZdelim_test(char c, const char *set);
// Removes, in place, leading and trailing characters found in set.
void QZremove_leading_trailing(char *s, const char *set);

// Takes the next word off the front of line: the run of delimiters before it
// goes to seps, the following run of non-delimiters to word, and line keeps the
// rest, starting with the delimiter that ended the word. All three end in 0.
// A separator run or word longer than its buffer (size includes the 0) is
// consumed from the line whole but stored truncated to size - 1 bytes.
void Next_Word(char *line, char *seps, size_t seps_size, char *word, size_t word_size, const char *delims);

// A delimiter set as a table of byte values, for splitting many words with
// the same set.
struct DelimiterSet {
  bool member[256] = {};
  constexpr DelimiterSet() = default;
  constexpr explicit DelimiterSet(const char *chars) {
    for (; *chars; ++chars) member[static_cast<unsigned char>(*chars)] = true;
  }
  constexpr bool has(char c) const { return member[static_cast<unsigned char>(c)]; }
};

// Next_Word over a text that is left unchanged: returns where the rest begins.
// A seps_size of 0 stores no separators.
inline const char *next_word_at(const char *line, char *seps, size_t seps_size, char *word, size_t word_size,
                                const DelimiterSet &delims) {
  const char *p = line;
  size_t n = 0;
  for (; delims.has(*p); ++p)  // never has the terminating 0
    if (n + 1 < seps_size) seps[n++] = *p;
  if (seps_size > 0) seps[n] = 0;
  n = 0;
  for (; *p && !delims.has(*p); ++p)
    if (n + 1 < word_size) word[n++] = *p;
  if (word_size > 0) word[n] = 0;
  return p;
}
template <size_t S, size_t W>
void Next_Word(char *line, char (&seps)[S], char (&word)[W], const char *delims) {
  Next_Word(line, seps, S, word, W, delims);
}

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

// ---- Socket link (socket.cpp) ----
// The viewer is the TCP server of one client at a time, listening on the
// address in QZ_socket_bind_address. Everything here blocks the caller: waiting for a client,
// for the rest of a tag that has arrived in part, and for the connection to
// take outgoing data. Each wait flushes standard output first and ends the
// program with exit(0) when the user asks the viewer to quit meanwhile
// (SIGINT, SIGTERM, the window's close), as the message pump does; the wait
// for a client also hands the window's messages to QZ_socket_wait_pump.

// 1 once the network layer has been prepared for use. POSIX sockets need no
// library start-up; each operation makes sure of the flag all the same.
extern int wsa_is_ready;

// IPv4 address the socket stream listens on: the loopback interface unless
// -soc_bind names another (0.0.0.0 for every interface), so that only local
// programs can feed the viewer by default.
extern char QZ_socket_bind_address[16];

// Handles the window's waiting messages while the viewer waits for a client,
// so that the quit key, Escape and the window's close act meanwhile. Start-up
// sets it to the main loop's message pump; null handles none.
using SocketWaitPump = void (*)();
extern SocketWaitPump QZ_socket_wait_pump;

// Received when the peer has closed its side of the connection.
constexpr int NET_PEER_CLOSED = -2;

// Opens stream's listening socket on its port and waits for a client. Ends
// the program with exit(1) when no client could be accepted. Returns 0.
int QZsetup_socket(InputStream *stream);

// A listening TCP socket with address reuse, or null after a printed failure.
NetServer *net_server_new(int port);
// Waits for and accepts one client; null after a printed failure. When host
// is given, the client's address is copied into it (at most hostlen - 1
// characters); when port is given, the client's port is stored there.
NetConnection *net_server_accept_connection(NetServer *server, char *host, int hostlen, int *port);
// A connection over a descriptor opened elsewhere (a socket pair in the fuzz
// harness); the connection owns it from now on.
NetConnection *net_connection_adopt(int fd);
// Closes and releases; null does nothing.
void net_server_free(NetServer *server);
void net_connection_free(NetConnection *connection);

// 1 when the connection is not ready (mode 0: no data to read, 1: cannot
// write, 2: no exceptional condition), 0 when it is, -1 after a polling error.
// A connection the peer has closed or reset counts as ready to read.
int net_connection_will_block(NetConnection *connection, int mode);
// Up to attempts receive calls, each waiting for at least one byte, until one
// yields data. Returns the bytes received (0 when every call was interrupted),
// NET_PEER_CLOSED, or -1 after a printed error.
int net_connection_recv(NetConnection *connection, char *buffer, int length, int attempts);
// At most size - 1 bytes in one attempt, terminated with a 0 byte (empty after
// an error); returns what net_connection_recv returned.
int recv_soc(NetConnection *connection, char *buffer, int size);
// Sends all length bytes, waiting while the connection cannot take them.
// Returns the bytes sent by the last step, or -1 after a printed error. A
// vanished peer is an error here, never a signal.
int net_connection_send(NetConnection *connection, const char *data, int length);
// Flushes standard output, then sends text without its terminating 0. A null
// connection (the peer has gone) sends nothing.
void send_soc(NetConnection *connection, const char *text);

// Receives the next chunk into buffer (stream->buffer). Returns 1 while the
// connection goes on, 0 once it has ended: by "EndOfSocket", by the peer
// closing or by a receive error. The end closes the listening socket (server
// 0, active 0, buffer empty); the connection stays open for the replies of
// the read pass in progress.
int QZread_socket(InputStream *stream, char *buffer);
// Closes the connection of a stream whose input has ended; the read pass
// calls it when it is done with the stream. Nothing when input may follow.
void QZsocket_close_ended(InputStream *stream);
// The next byte of the socket text, receiving (and waiting) when the chunk is
// used up; 0 once the connection has ended. QZungrabsoc steps back one byte.
int QZgrab_char_soc(InputStream *stream);
void QZungrabsoc(InputStream *stream);

// The socket form of the tag reader: the lexical rules of the plain-file
// reader with carriage returns kept. The contents after an end tag or a
// self-closing tag, which no tag uses, end where the received text ends when
// nothing more is waiting, so that the last tag of a burst (a time request
// above all) is carried out without waiting for the peer's next tag; the
// contents of an opening tag are waited for up to the next '<'.
void QZxml_parse_soc(InputStream *stream, char *tag, char *contents);
void QZxml_get_next_tag_soc(InputStream *stream, char *tag);        // the tag half
void QZxml_get_contents_soc(InputStream *stream, char *contents);  // up to the next '<'

// 1 when a tag is ready to be read from the socket stream without waiting
// for the peer: its '<' has been received (text before it is dropped, as the
// reader would drop it), or the connection has just ended. Takes at most one
// chunk from the connection per call.
int QZsocket_tag_waiting(InputStream *stream);
