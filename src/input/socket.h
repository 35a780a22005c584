// The socket link (socket.cpp): the listening socket, one client's
// connection, the socket form of the tag reader, and the record of what the
// socket delivered (record.cpp). Uses the stream records (streams.h) and the
// platform layer.
#pragma once

#include "input/streams.h"

// ---- Socket link (socket.cpp) ----
// The viewer is the TCP server of one client at a time, listening on the
// address in QZ_socket_bind_address. Everything here blocks the caller: waiting for a client,
// for the rest of a tag that has arrived in part, and for the connection to
// take outgoing data. Each wait flushes standard output first and ends the
// program with exit(0) when the user asks the viewer to quit meanwhile
// (SIGINT, SIGTERM, the window's close), as the message pump does; the wait
// for a client also hands the window's messages to QZ_socket_wait_pump.


void socket_reset();  // the socket link's own variables; input_reset calls it
void record_reset();  // closes the record file; input_reset calls it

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
// Answers a time request on the stream's connection: "T= %g\n" with Tnow.
void QZsocket_send_time(InputStream *stream);

// Receives the next chunk into buffer (stream->buffer). Returns 1 while the
// connection goes on, 0 once it has ended: by "EndOfSocket", by the peer
// closing or by a receive error. The end closes the listening socket (server
// 0, active 0, buffer empty); the connection stays open for the replies of
// the read pass in progress.
int QZread_socket(InputStream *stream, char *buffer);
// Closes the connection of a stream whose input has ended; the read pass
// calls it when it is done with the stream. Nothing when input may follow.
void QZsocket_close_ended(InputStream *stream);
// Ends a client's input on the viewer's side, as its own end would, after
// the replies sent so far: they go out ahead of the close, and what the
// client sent and nobody read is dropped.
void QZsocket_end_client(InputStream *stream);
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

// ---- Recording the socket stream (record.cpp) ----
// With -record, every tag and contents the socket stream delivers is written,
// in arrival order, to a plain script that replays the session: before the
// first tag read at a new simulation time comes a timing marker,
// <ctl_at T=x/>, with that Tnow written exactly (shortest round trip), and
// the reader reads nothing past a marker before Tnow reaches it. Time
// requests, which only a socket may make, are left out; "EndOfSocket" never
// is a tag. Each delivery is written at once, so that a killed viewer leaves
// a readable script of everything received until then.

// The tag word of the timing marker; control tags all begin with "ctl_",
// which no tag word of the script begins with and no prefix test catches.
inline constexpr const char *QZ_CONTROL_PREFIX = "ctl_";
inline constexpr const char *QZ_TIMING_MARKER = "ctl_at";

// Creates the record file or empties it; only a regular file is taken.
// Returns nullptr, or why the file cannot be used ("not a regular file", or
// the system's error text).
const char *QZrecord_open(const char *path);
// Writes one delivery of a socket stream, preceded by a timing marker when
// Tnow has changed since the last one. Nothing while no record is open.
void QZrecord_delivery(const InputStream *stream, const char *tag, const char *contents);

// Without -record, a socket stream's deliveries are kept all the same, in a
// temporary file of the same form (in $TMPDIR, else /tmp), unlinked as soon as
// it is made, so that a seek back can read them again. Made only for a socket
// stream; nothing when a record is open already. Returns nullptr, or why the
// file cannot be made.
const char *QZrecord_open_temporary();

// How far the record has been written: its bytes on disk, the time of its
// last timing marker (-1 before the first) and the tags written, timing
// markers among them (each a tag when the record is read).
struct RecordExtent {
  long long bytes;
  double last_marker;
  long tags;
};
RecordExtent QZrecord_extent();

// While the viewer shows the past of a live session, the socket stream is
// read only into the record: every tag waiting (a definition to its end, and
// at most QZ_RECORD_TAGS_PER_FRAME others) is written with a timing marker of
// time t, the live session's clock; time requests are answered with Tnow,
// the time shown. Control tags (but timing markers) steer the viewer as it
// is now: they are left out of the record and handed, in QZ_tag, to
// on_control, which carries them out and answers them.
constexpr int QZ_RECORD_TAGS_PER_FRAME = 513;
using ControlTagHandler = void (*)(InputStream *socket);
void QZrecord_waiting_deliveries(InputStream *socket, double t, ControlTagHandler on_control);

// A plain stream over the record, read from its start. While growing, the
// end of the file is only the end of what has been written so far (see
// PlainFile). Null while no record is being written.
InputStream *QZrecord_new_reader(bool growing);
