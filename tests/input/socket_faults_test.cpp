// The socket link against clients that misbehave, each a real TCP client on
// 127.0.0.1: the viewer takes what they send, waits only where it must, keeps
// its memory bounded and serves the next client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "input/socket.h"
#include "input/streams.h"
#include "script/script.h"
#include "socket_client.h"
#include "socket_link.h"
#include "support.h"

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kib = 0;
  while (status >> key)
    if (key == "VmRSS:" && status >> kib) break;
  return kib;
}

long open_descriptors() {
  long n = 0;
  for ([[maybe_unused]] auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) n++;
  return n;
}

std::string random_bytes(size_t n, bool with_brackets, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char &c : s) {
    do c = char(1 + rng() % 255);
    while (!with_brackets && c == '<');
  }
  return s;
}

int link_port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Asks the time once the fault has been sent, as its own receive, and ends
// the connection; the answer shows that the viewer still serves the client.
std::string ask_time_then_end(int fd) {
  send_alone(fd, "<time/>");
  std::string reply = read_line(fd);
  send_alone(fd, "EndOfSocket");
  read_line(fd);
  return reply;
}

TEST(SocketFaults, ViewerServesTheClientAfterBadText) {
  const std::string ten_mb(10 << 20, 'x');
  const struct {
    const char *name;
    std::string sent;
    const char *printed;  // a line the fault makes the viewer print; "" for none
    int settle_ms;        // lets the viewer take it all: text after a 0 byte in a receive is lost
  } cases[] = {
      {"garbage before any tag", random_bytes(5000, false, 1), "", 0},
      {"garbage with brackets", random_bytes(5000, true, 2) + ">", "Error2: Reading line", 0},
      {"a run of zero bytes", std::string(100000, '\0'), "", 1000},
      {"a 10 MB tag with no '>'", "<" + ten_mb, "Warning: tag longer than 24999 bytes truncated.\n", 0},
  };
  for (const auto &c : cases) {
    long before = resident_kib();
    std::string reply;
    Link link([&](int fd) {
      send_text(fd, c.sent);
      if (c.sent[0] == '<') send_alone(fd, ">");  // the long tag ends only now
      std::this_thread::sleep_for(std::chrono::milliseconds(c.settle_ms));
      reply = ask_time_then_end(fd);
    });
    std::string out = pass_until_ended(link.stream);
    link.client.join();
    EXPECT_EQ(reply, "T= 0\n") << c.name << "\n" << out.substr(0, 2000);
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.name;
    EXPECT_NE(out.find("QZ3D closing socket.\n"), std::string::npos) << c.name;
    EXPECT_LT(resident_kib() - before, 8 << 10) << c.name;  // nothing grows with what was sent
  }
}

// A client that goes away in the middle of a tag ends its connection as one
// that says "EndOfSocket"; the next client is accepted on the same port.
TEST(SocketFaults, DisconnectInsideATagEndsTheConnection) {
  Link link([](int fd) { send_text(fd, "<mo obj=a T1=1 T2="); });
  std::string out = pass_until_ended(link.stream);
  link.client.join();
  EXPECT_EQ(link.stream->active, 0);
  EXPECT_EQ(link.stream->server, nullptr);
  EXPECT_NE(out.find("QZ3D closing socket.\n"), std::string::npos) << out;

  std::string reply;
  std::thread next([&, port = link.port] { reply = ask_time_then_end(connect_to_viewer(port)); });
  output_of([&] { QZsetup_socket(link.stream); });
  link.stream->active = 1;
  pass_until_ended(link.stream);
  next.join();
  EXPECT_EQ(reply, "T= 0\n");
}

// Each cycle listens, accepts, reads to the client's close and closes both
// sockets: nothing is left open or allocated for the next.
TEST(SocketFaults, ManyConnectDisconnectCyclesLeaveNothingOpen) {
  const int port = free_tcp_port();
  InputStream *stream = test_stream(new_socket_stream(port));
  long fds_before = open_descriptors();
  long rss_before = resident_kib();
  for (int cycle = 0; cycle < 200; cycle++) {
    std::thread client([port] { close(connect_to_viewer(port)); });
    output_of([&] { QZsetup_socket(stream); });
    stream->active = 1;
    pass_until_ended(stream);
    client.join();
    ASSERT_EQ(stream->server, nullptr) << cycle;
  }
  EXPECT_EQ(open_descriptors(), fds_before);
  EXPECT_LT(resident_kib() - rss_before, 8 << 10);
}

// The viewer serves one client: a second one that connects meanwhile sits
// in the backlog unanswered, and is let go when the first ends.
TEST(SocketFaults, SecondClientWaitsUnservedWhileTheFirstIsConnected) {
  std::string first_reply, second_reply = "unset", second_after_end = "unset";
  Link link([&](int fd) {
    int port = link_port_of(fd);
    int second = connect_once(port);
    send_text(second, "<time/>");
    second_reply = read_line(second, 300);
    first_reply = ask_time_then_end(fd);
    second_after_end = read_line(second, 5000);  // the viewer's close resets it
    close(second);
  });
  pass_until_ended(link.stream);
  link.client.join();
  EXPECT_EQ(first_reply, "T= 0\n");
  EXPECT_EQ(second_reply, "");
  EXPECT_EQ(second_after_end, "");
}

// The real program: a client that floods time requests and never reads
// fills the connection, and the viewer waits to send, as described, yet
// still ends on SIGTERM; an idle client never holds the frames up.
TEST(SocketFaultsRun, FloodingAndIdleClients) {
  const struct {
    const char *name;
    bool flood;
  } cases[] = {{"never reads its answers", true}, {"idle", false}};
  for (const auto &c : cases) {
    std::string dir = make_temp_dir();
    int port = free_tcp_port();
    std::vector<std::string> args = {"-offscreen", "-fixed_period", "0.03", "-soc", std::to_string(port)};
    if (!c.flood) args.insert(args.end(), {"-frames", "30"});
    Qz3dChild viewer = start_qz3d(args, dir);
    int fd = connect_to_viewer(port);
    std::atomic<bool> stop{false};
    std::thread flooder([&] {
      std::string requests;
      for (int i = 0; i < 4096; i++) requests += "<time/>";
      while (c.flood && !stop) send_text(fd, requests);  // blocks once both sides' buffers are full
    });
    if (c.flood) {
      ASSERT_TRUE(wait_for_output(viewer, "Client made socket", 20));
      std::this_thread::sleep_for(1s);  // long enough to fill the buffers
      kill(viewer.pid, SIGTERM);
    }
    RunResult r = finish_qz3d(viewer, 20);
    stop = true;
    shutdown(fd, SHUT_RDWR);
    flooder.join();
    close(fd);
    EXPECT_EQ(r.status, 0) << c.name << " (-2: still running)\n" << r.output.substr(0, 2000);
  }
}

// Timed moves for the flood, 1000 to a block; step 0 keeps them at the
// start of the clock, a positive step runs them ahead of it.
std::string timed_moves(int block, double step) {
  std::string text;
  char tag[96];
  for (int i = 0; i < 1000; i++) {
    double t = (block * 1000 + i) * step;
    snprintf(tag, sizeof tag, "<mo obj=c1 T1=%g T2=%g x=%d y=0 z=0/>\n", t, t + 0.5, i % 7);
    text += tag;
  }
  return text;
}

// The real program: a client that sends small timed tags as fast as it can
// holds neither the frames nor the memory. The viewer takes a bounded share
// each frame, TCP holds the client back meanwhile, and the frame limit ends
// the run while the client is still sending, long before it has sent all it
// has (a viewer that read on while tags are waiting would take it all first).
TEST(SocketFaultsRun, FloodOfTimedTagsLetsFramesGoOn) {
  const struct {
    const char *name;
    double step;
  } cases[] = {{"at the clock", 0}, {"ahead of the clock", 0.01}};
  for (const auto &c : cases) {
    std::string dir = make_temp_dir();
    int port = free_tcp_port();
    Qz3dChild viewer = start_qz3d({"-offscreen", "-windowsz_x", "100", "-windowsz_y", "60", "-fixed_period", "0.03",
                                   "-frames", "100", "-soc", std::to_string(port)},
                                  dir);
    const size_t budget = 32 << 20;
    size_t sent = 0;
    bool viewer_went_first = false;
    std::thread flooder([&] {
      int fd = connect_to_viewer(port);
      std::string text = "<def_box name=crate length=1 width=1 height=1/>\n<inst_obj name=c1 kind=crate x=0 y=0 z=0/>\n";
      for (int block = 0; sent < budget && !viewer_went_first; block++) {
        text += timed_moves(block, c.step);
        for (size_t at = 0; at < text.size() && !viewer_went_first;) {
          ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
          viewer_went_first = n <= 0;
          at += n > 0 ? size_t(n) : 0;
        }
        sent += text.size();
        text.clear();
      }
      close(fd);
    });
    RunResult r = finish_qz3d(viewer, 60);
    flooder.join();
    EXPECT_EQ(r.status, 0) << c.name << " (-2: still running)\n" << r.output.substr(0, 2000);
    EXPECT_TRUE(viewer_went_first) << c.name << ": the viewer took all " << sent << " bytes before its 100th frame";
  }
}

}  // namespace
