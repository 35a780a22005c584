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
