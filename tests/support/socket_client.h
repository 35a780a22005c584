// A real TCP client on 127.0.0.1 that plays the viewer's feeding program.
// The viewer waits for its client on the calling thread, so tests run the
// client on a thread of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// A port that nothing listens on right now: bound once on 127.0.0.1 and let go.
inline int free_tcp_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// One attempt to connect to the viewer; -1 when it is not listening.
inline int connect_once(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

// Connects to the viewer, retrying while it is not listening yet (up to 20 s);
// -1 when it never listened.
inline int connect_to_viewer(int port) {
  for (int tries = 0; tries < 2000; tries++) {
    int fd = connect_once(port);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

inline void send_text(int fd, const std::string &text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += size_t(n);
  }
}

// Sends text as a receive of its own: after a pause, so that the viewer has
// taken everything sent before it.
inline void send_alone(int fd, const std::string &text, int pause_ms = 100) {
  std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  send_text(fd, text);
}

// One line from the viewer, with its newline; what arrived so far when the
// viewer closes or stays silent for timeout_ms.
inline std::string read_line(int fd, int timeout_ms = 10000) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || recv(fd, &c, 1, 0) != 1) break;
    line += c;
  }
  return line;
}
