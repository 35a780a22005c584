// The socket link: a TCP server for one client at a time over POSIX sockets,
// the byte reader behind the socket form of the tag reader, and sending.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "input/socket.h"
#include "input/streams.h"
#include "input/tag_lexer.h"
#include "platform/platform.h"

char QZ_socket_bind_address[16] = "127.0.0.1";
int wsa_is_ready = 0;
SocketWaitPump QZ_socket_wait_pump = nullptr;

void socket_reset() {
  strcpy(QZ_socket_bind_address, "127.0.0.1");
  wsa_is_ready = 0;
  QZ_socket_wait_pump = nullptr;
}

struct NetServer {
  int fd;
};

struct NetConnection {
  int fd;
};

namespace {

constexpr int QZ_LISTEN_BACKLOG = 10;
constexpr int QZ_RECEIVE_SIZE = 1024;  // one receive takes at most 1023 bytes

void net_ready() { wsa_is_ready = 1; }

void report_system_error(const char *prefix) { printf("%s: %s\n", prefix, strerror(errno)); }

void report_system_error(const char *prefix, int err) { printf("%s %d: %s\n", prefix, err, strerror(err)); }

// Polls one descriptor without waiting; interrupted polls are repeated.
// Returns the events that occurred (0 when none), or -1.
int poll_now(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, 0);
    if (r >= 0) return r == 0 ? 0 : p.revents;
    if (errno != EINTR) return -1;
  }
}

// How long one wait on the network sleeps before it looks whether the user
// asked the viewer to quit: a signal may wake a thread other than ours. The
// wait for a client also handles the window's messages, often enough for
// keys to feel answered.
constexpr int QZ_WAIT_SLICE_MS = 200;
constexpr int QZ_PUMP_SLICE_MS = 50;

// Waits without a time limit until fd has one of events, ending the viewer
// when the user asks it to quit meanwhile; with pump_window the window's
// messages are handled in between. Output is flushed first, so that a piped
// log shows what the viewer waits for. Returns the events that occurred, or
// -1 after a polling error.
int wait_until_ready(int fd, short events, bool pump_window = false) {
  fflush(stdout);
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, pump_window ? QZ_PUMP_SLICE_MS : QZ_WAIT_SLICE_MS);
    if (r > 0) return p.revents;
    if (r < 0 && errno != EINTR) return -1;
    end_if_quit_requested();
    if (pump_window && QZ_socket_wait_pump) QZ_socket_wait_pump();
  }
}

bool transient(int err) { return err == EINTR || err == EAGAIN || err == EWOULDBLOCK; }

// Conditions under which a pending client is not there any more, or not yet.
bool accept_worth_repeating(int err) { return transient(err) || err == ECONNABORTED || err == EPROTO; }

void copy_peer(const sockaddr_in &addr, char *host, int hostlen, int *port) {
  if (host && hostlen > 0) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    snprintf(host, size_t(hostlen), "%s", text);
  }
  if (port) *port = ntohs(addr.sin_port);
}

// Ends the input of a connection and closes the listening socket, so that
// the stream may listen again. The connection itself stays open until the
// read pass has answered the tag read just before the end (a time request
// followed at once by the client's shutdown); QZsocket_close_ended closes it.
void end_connection(InputStream *stream) {
  if (stream->server) printf("QZ3D closing socket.\n");
  net_server_free(stream->server);
  stream->server = nullptr;
  stream->active = 0;
  stream->buffer[0] = 0;
  stream->pos = 0;
}

}  // namespace

// ================= Server and connection =================

NetServer *net_server_new(int port) {
  net_ready();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    report_system_error("net_create_server_socket: socket");
    return nullptr;
  }
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    report_system_error("net_create_server_socket: setsockopt(reuse)");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, QZ_socket_bind_address, &addr.sin_addr);  // checked when the option was read
  addr.sin_port = htons(uint16_t(port));
  bool port_valid = port >= 0 && port <= 65535;  // never a silently wrapped port
  if (!port_valid) errno = EINVAL;
  if (!port_valid || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    report_system_error("net_create_server_socket: bind");
    close(fd);
    return nullptr;
  }
  if (listen(fd, QZ_LISTEN_BACKLOG) != 0) {
    report_system_error("net_create_server_socket: listen");
    close(fd);
    return nullptr;
  }
  return new NetServer{fd};
}

NetConnection *net_server_accept_connection(NetServer *server, char *host, int hostlen, int *port) {
  if (!server) return nullptr;
  for (;;) {
    if (wait_until_ready(server->fd, POLLIN, true) < 0) {
      report_system_error("net_accept_connections: select");
      return nullptr;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd = accept4(server->fd, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_CLOEXEC);
    if (fd >= 0) {
      copy_peer(addr, host, hostlen, port);
      return new NetConnection{fd};
    }
    if (!accept_worth_repeating(errno)) {
      report_system_error("net_accept_connections: accept");
      return nullptr;
    }
  }
}

void net_server_free(NetServer *server) {
  if (!server) return;
  close(server->fd);
  delete server;
}

NetConnection *net_connection_adopt(int fd) { return new NetConnection{fd}; }

void net_connection_free(NetConnection *connection) {
  if (!connection) return;
  close(connection->fd);
  delete connection;
}

int QZsetup_socket(InputStream *stream) {
  if (stream->server) return 0;
  printf("\nqz3d Creating socket %d\n", stream->port);
  NetServer *server = net_server_new(stream->port);
  if (server) {
    printf("\nqz3d listening for socket %d\t(%x)\n", stream->port, unsigned(server->fd));
    stream->server = server;
  }
  NetConnection *connection = net_server_accept_connection(server, nullptr, 0, nullptr);
  if (!connection) {
    printf("\nqz3d did not successfully connect to client socket.\n");
    platform_exit(1);
  }
  net_connection_free(stream->connection);  // one whose end no pass met
  stream->connection = connection;
  stream->buffer[0] = 0;
  stream->pos = 0;
  printf("\nqz3d connected to client socket.\n");
  return 0;
}

// ================= Readiness, receiving, sending =================

int net_connection_will_block(NetConnection *connection, int mode) {
  static const short events[] = {POLLIN, POLLOUT, POLLPRI};
  if (!connection || mode < 0 || mode > 2) return -1;
  int r = poll_now(connection->fd, events[mode]);
  if (r < 0) {
    report_system_error("net_connection_will_block: select");
    return -1;
  }
  return r == 0 ? 1 : 0;
}

int net_connection_recv(NetConnection *connection, char *buffer, int length, int attempts) {
  if (!connection) return -1;
  if (length <= 0) return 0;
  for (int i = 0; i < attempts; i++) {
    if (wait_until_ready(connection->fd, POLLIN) < 0) {
      report_system_error("net_connection_recv: select", errno);
      return -1;
    }
    ssize_t n = recv(connection->fd, buffer, size_t(length), 0);
    if (n > 0) return int(n);
    if (n == 0) return NET_PEER_CLOSED;
    if (!transient(errno)) {
      report_system_error("net_connection_recv: recv", errno);
      return -1;
    }
  }
  return 0;
}

int recv_soc(NetConnection *connection, char *buffer, int size) {
  int n = net_connection_recv(connection, buffer, size - 1, 1);
  buffer[n > 0 ? n : 0] = 0;
  return n;
}

int net_connection_send(NetConnection *connection, const char *data, int length) {
  int sent = 0, last = 0;
  while (sent < length) {
    if (wait_until_ready(connection->fd, POLLOUT) < 0) {
      report_system_error("net_connection_send: select");
      return -1;
    }
    ssize_t n = send(connection->fd, data + sent, size_t(length - sent), MSG_NOSIGNAL);
    if (n < 0 && transient(errno)) continue;
    if (n < 0) {
      report_system_error("net_connection_send: send", errno);
      return -1;
    }
    if (n == 0) {
      report_system_error("net_connection_send: send going nowhere");
      return -1;
    }
    sent += int(n);
    last = int(n);
  }
  return last;
}

void send_soc(NetConnection *connection, const char *text) {
  fflush(stdout);
  if (connection) net_connection_send(connection, text, int(strlen(text)));
}

void QZsocket_send_time(InputStream *stream) {
  char text[64];
  snprintf(text, sizeof text, "T= %g\n", Tnow);
  if (QZverbose > 100) printf("QZsending time %s\n", text);
  send_soc(stream->connection, text);
}

// ================= The socket stream's bytes =================

int QZread_socket(InputStream *stream, char *buffer) {
  if (stream->active == 0) {
    buffer[0] = 0;
    return 0;
  }
  fflush(stdout);
  int n = recv_soc(stream->connection, buffer, QZ_RECEIVE_SIZE);
  if (n == -1) printf("RO5R: socket error\n");
  // A peer that is gone would make every later receive fail at once: end the
  // connection as "EndOfSocket" does.
  if (n < 0 || strcmp(buffer, "EndOfSocket") == 0) {
    end_connection(stream);
    buffer[0] = 0;
    return 0;
  }
  if (QZverbose > 4) printf("SocRead: '%s'\n", buffer);
  return 1;
}

int QZgrab_char_soc(InputStream *stream) {
  while (stream->buffer[stream->pos] == 0 && stream->active == 1) {
    stream->active = QZread_socket(stream, stream->buffer);
    stream->pos = 0;
  }
  if (stream->active == 0) return 0;
  return static_cast<signed char>(stream->buffer[stream->pos++]);
}

void QZsocket_close_ended(InputStream *stream) {
  if (stream->active != 0) return;
  net_connection_free(stream->connection);
  stream->connection = nullptr;
}

void QZsocket_end_client(InputStream *stream) {
  end_connection(stream);
  if (!stream->connection) return;
  shutdown(stream->connection->fd, SHUT_WR);
  // Unread input at the close would reset the connection, and the client
  // could lose the replies before it reads them.
  char unread[QZ_RECEIVE_SIZE];
  while (recv(stream->connection->fd, unread, sizeof unread, MSG_DONTWAIT) > 0) {
  }
}

void QZungrabsoc(InputStream *stream) {
  if (stream->pos > 0) stream->pos--;
}

int QZsocket_tag_waiting(InputStream *stream) {
  for (int chunks = 0;; chunks++) {
    while (stream->buffer[stream->pos] != 0 && stream->buffer[stream->pos] != '<') stream->pos++;
    if (stream->buffer[stream->pos] == '<') return 1;
    if (stream->active == 0 || chunks == 1) return 0;
    if (net_connection_will_block(stream->connection, 0) != 0) return 0;
    stream->active = QZread_socket(stream, stream->buffer);
    stream->pos = 0;
    if (stream->active == 0) return 1;
  }
}

// ================= Tag reader =================

namespace {

// Socket text for the lexer. The input ends when the connection does; with
// end_when_idle it also ends where the received text ends while nothing
// more is waiting.
struct SocketBytes {
  InputStream *s;
  bool end_when_idle = false;
  int next() {
    if (end_when_idle && s->buffer[s->pos] == 0 && s->active == 1 &&
        net_connection_will_block(s->connection, 0) != 0)
      return EOF;
    int c = QZgrab_char_soc(s);
    if (s->active == 0) return EOF;
    return static_cast<unsigned char>(c);
  }
  void back(int) { QZungrabsoc(s); }
};

// End tags and self-closing tags: their contents are never used.
bool takes_no_contents(const char *tag) {
  size_t n = strlen(tag);
  return n > 0 && (tag[0] == '/' || tag[n - 1] == '/');
}

void read_contents_soc(InputStream *stream, char *contents, bool end_when_idle) {
  SocketBytes in{stream, end_when_idle};
  qz_lex::trim_spaces(contents, qz_lex::read_contents(in, contents));
}

}  // namespace

void QZxml_get_next_tag_soc(InputStream *stream, char *tag) {
  SocketBytes in{stream};
  qz_lex::trim_spaces(tag, qz_lex::read_tag(in, tag));
}

void QZxml_get_contents_soc(InputStream *stream, char *contents) { read_contents_soc(stream, contents, false); }

void QZxml_parse_soc(InputStream *stream, char *tag, char *contents) {
  QZxml_get_next_tag_soc(stream, tag);
  read_contents_soc(stream, contents, takes_no_contents(tag));
}
