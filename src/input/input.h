// Input sources: the input streams, the script's lexical reader and the string
// helpers with which the interpreter takes a tag apart.
#pragma once

#include <cstddef>
#include <cstdio>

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
  KpxFile *kpx = nullptr;        // open compressed file
  int port = 0;                  // socket port
  NetServer *server = nullptr;   // 0 until the socket is set up
  NetConnection *connection = nullptr;
  int pos = 0;                   // next unread byte in buffer
  char buffer[QZ_SOCKET_BUFSIZE] = {};
  int active = 1;                // 1 while more input may follow
  float readtime = 0;            // latest time stamp the interpreter has reached
  char storedtag[QZ_BUFSIZE] = {};  // compressed streams: tag read ahead
  InputStream *next = nullptr;
};

// ---- Lists: streams with input left (newest first) and the socket stream ----
extern InputStream *filelist;
extern InputStream *soclist;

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
template <size_t S, size_t W>
void Next_Word(char *line, char (&seps)[S], char (&word)[W], const char *delims) {
  Next_Word(line, seps, S, word, W, delims);
}

// ---- Stream records (streams.cpp) ----
// A script-file stream: compressed when the first ".kpx" in the name ends it.
InputStream *new_file_stream(const char *name);
// A socket stream on a TCP port; the interpreter's first read opens it.
InputStream *new_socket_stream(int port);
