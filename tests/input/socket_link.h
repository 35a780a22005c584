// The viewer's side of a socket link in a test: a socket stream on a fresh
// port with its client on a thread of its own, and read passes over it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "input/socket.h"
#include "input/streams.h"
#include "script/script.h"
#include "socket_client.h"
#include "support.h"

using namespace std::chrono_literals;

// A socket stream on a fresh port whose client runs on a thread of its own.
struct Link {
  int port = free_tcp_port();
  InputStream *stream = test_stream(new_socket_stream(port));
  std::thread client;
  std::string setup_output;

  // Starts the client and waits, as the viewer does, until it has connected.
  explicit Link(std::function<void(int fd)> body) {
    client = std::thread([port = port, body] {
      int fd = connect_to_viewer(port);
      if (fd < 0) return;
      body(fd);
      close(fd);
    });
    setup_output = output_of([&] { QZsetup_socket(stream); });
  }
  ~Link() {
    if (client.joinable()) client.join();
  }
};

// Waits until the client's first bytes are there, so that a pass has
// something to read.
inline void wait_for_data(InputStream *s) {
  for (int i = 0; i < 10000 && net_connection_will_block(s->connection, 0) == 1; i++)
    std::this_thread::sleep_for(1ms);
}

// Read passes, as the frame driver makes them, until the connection ends.
inline std::string pass_until_ended(InputStream *s) {
  return output_of([&] {
    for (int i = 0; i < 20000 && s->active; i++) {
      ReadObjectGeometries(s);
      std::this_thread::sleep_for(1ms);
    }
  });
}

// After a time request and its answer, so that "EndOfSocket" arrives alone;
// then holds the connection until the viewer has closed its side.
inline void end_with_end_of_socket(int fd) {
  send_text(fd, "<time/>");
  read_line(fd);
  send_text(fd, "EndOfSocket");
  read_line(fd);
}

