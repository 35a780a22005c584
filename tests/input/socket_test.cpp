// The socket link against a real TCP client on 127.0.0.1: setup, tags
// streamed in pieces, time requests, pacing of the read pass, the peer going
// away, reopening for the next client, and a run of the real program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "input/socket.h"
#include "input/streams.h"
#include "input/tag_reader.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "script/script.h"
#include "socket_client.h"
#include "socket_link.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

struct Delivery {
  std::string tag, contents;
  bool operator==(const Delivery &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Delivery &d) {
  return os << "{\"" << d.tag << "\", \"" << d.contents << "\"}";
}

// Tags and contents until the connection ends. Whether the last tag arrives
// with the end or the end follows as an empty tag depends on when the peer's
// close arrives; the empty tag is left out, so both read the same.
std::vector<Delivery> read_to_end(InputStream *s) {
  std::vector<Delivery> out;
  do {
    QZ_XML_parse(s, QZ_tag, QZ_contents);
    out.push_back({QZ_tag, QZ_contents});
  } while (s->active && out.size() < 100);
  if (out.back().tag.empty() && out.back().contents.empty()) out.pop_back();
  return out;
}

TEST(SocketLink, SetupReportsListeningAndTheClient) {
  Link link([](int) {});
  const std::string p = std::to_string(link.port);
  EXPECT_TRUE(std::regex_match(link.setup_output,
                               std::regex("\nqz3d Creating socket " + p + "\n\nqz3d listening for socket " + p +
                                          "\t\\([0-9a-f]+\\)\n\nqz3d connected to client socket.\n")))
      << link.setup_output;
  EXPECT_NE(link.stream->server, nullptr);
  EXPECT_NE(link.stream->connection, nullptr);
  EXPECT_EQ(wsa_is_ready, 1);
}

// The local address of the listening TCP socket on port as /proc/net/tcp
// shows it (8 hex digits), or "" when none listens there.
std::string listening_address(int port) {
  std::string table = read_file("/proc/net/tcp");
  size_t line = table.find('\n');  // after the column titles
  while (line != std::string::npos && line + 1 < table.size()) {
    char local[9] = "";
    unsigned local_port = 0, state = 0;
    if (sscanf(table.c_str() + line + 1, " %*d: %8[0-9A-F]:%X %*[0-9A-F]:%*X %X", local, &local_port, &state) == 3 &&
        int(local_port) == port && state == 0x0A)
      return local;
    line = table.find('\n', line + 1);
  }
  return "";
}

TEST(SocketLink, ListensOnLoopbackUnlessToldOtherwise) {
  int port = free_tcp_port();
  NetServer *server = net_server_new(port);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(listening_address(port), "0100007F");  // 127.0.0.1
  snprintf(QZ_socket_bind_address, sizeof QZ_socket_bind_address, "0.0.0.0");
  int other = free_tcp_port();
  NetServer *everywhere = net_server_new(other);
  ASSERT_NE(everywhere, nullptr);
  EXPECT_EQ(listening_address(other), "00000000");
  net_server_free(server);
  net_server_free(everywhere);
}

TEST(SocketLink, SetupFailureEndsTheProgram) {
  int taken = free_tcp_port();
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(taken));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  const struct {
    int port;
    const char *error;
  } cases[] = {{taken, "Address already in use"}, {70000, "Invalid argument"}};
  for (const auto &c : cases) {
    EXPECT_EXIT(TO_STDERR(QZsetup_socket(new_socket_stream(c.port))), testing::ExitedWithCode(1),
                std::string("^\nqz3d Creating socket [0-9]+\nnet_create_server_socket: bind: ") + c.error +
                    "\n\nqz3d did not successfully connect to client socket.\n$")
        << c.port;
  }
  close(holder);
}

// Pieces arrive as receives of their own; a tag or comment cut between two
// pieces is waited for, carriage returns stay, and "EndOfSocket" inside
// other text is just text.
TEST(SocketLink, TagsStreamedInPiecesReadAsOneText) {
  const std::vector<std::string> pieces = {"junk <!-- a > b ", "-- c --> text <a x", "=1>  hel", "\rlo\r\n <b/>",
                                           "<c>EndOfSocket", "</c>"};
  Link link([&](int fd) {
    for (const std::string &piece : pieces) send_alone(fd, piece, 30);
  });
  std::vector<Delivery> got;
  std::string out = output_of([&] { got = read_to_end(link.stream); });
  const std::vector<Delivery> want = {{"a x=1", "hel\rlo"}, {"b/", ""}, {"c", "EndOfSocket"}, {"/c", ""}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(out, "QZ3D closing socket.\n");
}

TEST(SocketLink, OverlongTagIsTruncatedLikeAFilesTag) {
  Link link([](int fd) { send_text(fd, "<" + std::string(40000, 'a') + "> <b/>"); });
  std::vector<Delivery> got;
  std::string out = output_of([&] { got = read_to_end(link.stream); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].tag, std::string(QZ_BUFSIZE - 1, 'a'));
  EXPECT_EQ(got[1].tag, "b/");
  EXPECT_EQ(out, "Warning: tag longer than 24999 bytes truncated.\nQZ3D closing socket.\n");
}

TEST(SocketLink, TimeRequestIsAnsweredWithoutWaitingForMoreText) {
  Tnow = 12.5;
  QZverbose = 101;
  std::string reply;
  Link link([&](int fd) {
    send_text(fd, "<time/>");
    reply = read_line(fd);  // the client sends nothing more until it has the answer
  });
  std::string out = pass_until_ended(link.stream);
  link.client.join();
  EXPECT_EQ(reply, "T= 12.5\n");
  EXPECT_NE(out.find("QZsending time T= 12.5\n\n"), std::string::npos) << out;
}

// A request read just before the client's end of sending is still
// answered: the client may shut its sending side and wait for the reply.
TEST(SocketLink, RequestJustBeforeTheClientsShutdownIsAnswered) {
  for (const char *request : {"<time/>", "<timer>"}) {
    Tnow = 3.5;
    std::string reply;
    Link link([&](int fd) {
      send_text(fd, request);
      shutdown(fd, SHUT_WR);
      reply = read_line(fd, 5000);
    });
    std::string out = pass_until_ended(link.stream);
    link.client.join();
    EXPECT_EQ(reply, "T= 3.5\n") << request;
    EXPECT_EQ(out, "QZ3D closing socket.\n") << request;
    EXPECT_EQ(link.stream->connection, nullptr) << request;
  }
}

// Every tag that has arrived is read in the pass that finds it, not left in
// the receive buffer; a pass with nothing waiting returns at once.
TEST(SocketLink, PassReadsWhatHasArrivedAndNeverWaitsForAnIdleClient) {
  std::atomic<bool> release{false};
  std::vector<std::string> replies;
  Link link([&](int fd) {
    send_text(fd, "<time/><time/>\n<time/>");
    for (int i = 0; i < 3; i++) replies.push_back(read_line(fd));
    while (!release) std::this_thread::sleep_for(1ms);
  });
  wait_for_data(link.stream);
  EXPECT_EQ(ReadObjectGeometries(link.stream), 1);
  EXPECT_EQ(ReadObjectGeometries(link.stream), 1);  // idle client: returns at once
  EXPECT_EQ(link.stream->active, 1);
  release = true;
  link.client.join();
  EXPECT_EQ(replies, (std::vector<std::string>{"T= 0\n", "T= 0\n", "T= 0\n"}));
}

TEST(SocketLink, OpenDefinitionIsReadToItsEndInOnePass) {
  open_test_window();
  Link link([](int fd) {
    send_text(fd, "<def_obj>thing<col r=1 g=0 b=0/>");
    send_alone(fd, "</def_obj>");
    std::this_thread::sleep_for(100ms);
  });
  wait_for_data(link.stream);
  EXPECT_EQ(ReadObjectGeometries(link.stream), 1);
  EXPECT_EQ(qz_defobj_state, 0);
  EXPECT_NE(hash_access("thing", Types_hashtable), nullptr);
}

void reset_then_close(int fd) {
  send_text(fd, "<time/>");
  read_line(fd);
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

void close_without_end_of_socket(int fd) {
  send_text(fd, "<time/>");
  read_line(fd);
}

TEST(SocketLink, PeerGoingAwayEndsTheConnection) {
  const struct {
    const char *name;
    void (*client)(int fd);
    const char *also_printed;
  } cases[] = {
      {"EndOfSocket", end_with_end_of_socket, ""},
      {"close", close_without_end_of_socket, ""},
      {"reset", reset_then_close, "RO5R: socket error\n"},
  };
  for (const auto &c : cases) {
    Link link(c.client);
    std::string out = pass_until_ended(link.stream);
    EXPECT_EQ(link.stream->active, 0) << c.name;
    EXPECT_EQ(link.stream->server, nullptr) << c.name;
    EXPECT_EQ(link.stream->connection, nullptr) << c.name;
    EXPECT_NE(out.find(std::string(c.also_printed) + "QZ3D closing socket.\n"), std::string::npos)
        << c.name << ": " << out;
    EXPECT_EQ(QZgrab_char_soc(link.stream), 0) << c.name;
  }
}

// Without protection the second send to a closed peer would kill the process.
TEST(SocketLink, SendingToAVanishedPeerFailsWithAMessage) {
  Link link([](int) {});
  link.client.join();
  wait_for_data(link.stream);  // the peer's close has arrived
  std::string out = output_of([&] {
    for (int i = 0; i < 5; i++) {
      net_connection_send(link.stream->connection, "T= 0\n", 5);
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_NE(out.find("net_connection_send: send "), std::string::npos) << out;
}

// An ended socket stream that the frame driver still holds, far ahead of
// the clock, is opened again and takes the next client on the same port.
TEST(SocketLink, FrameDriverReopensForTheNextClient) {
  open_test_window();
  Link link(end_with_end_of_socket);
  pass_until_ended(link.stream);
  link.client.join();

  std::string reply;
  std::thread second([&, port = link.port] {
    int fd = connect_to_viewer(port);
    send_text(fd, "<time/>");
    reply = read_line(fd);
    close(fd);
  });
  QZ_fixed_period = 0.03f;  // the clock stays far behind the stream
  Tnow = 0;
  link.stream->readtime = 20;
  filelist = link.stream;
  std::string out = output_of(DisplayFunct);
  const std::string p = std::to_string(link.port);
  EXPECT_NE(out.find("qz3d:  Opening Socket " + p + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nqz3d connected to client socket.\nClient made socket " + p + "\n"), std::string::npos);
  EXPECT_EQ(filelist, link.stream) << out;
  pass_until_ended(link.stream);
  second.join();
  EXPECT_EQ(reply.rfind("T= ", 0), 0u) << reply;
  filelist = nullptr;
}

// A client that ended while its stream is less than 9 seconds ahead of the
// clock, as one that ends during the start-up read leaves it, is gone for
// good: the stream is dropped, not opened again for another client, and
// stays allocated for soclist.
TEST(SocketLink, FrameDriverDropsAnEndedSocketNearTheClock) {
  open_test_window();
  Link link(end_with_end_of_socket);
  pass_until_ended(link.stream);
  link.client.join();
  soclist = link.stream;
  filelist = link.stream;
  QZ_fixed_period = 0.03f;
  // Lets a viewer that wrongly listens again go on, so that the fault fails instead of hanging.
  std::atomic<bool> frame_done{false};
  std::thread rescuer([&, port = link.port] {
    while (!frame_done) {
      int fd = connect_once(port);
      if (fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  std::string out = output_of(DisplayFunct);
  frame_done = true;
  rescuer.join();
  EXPECT_EQ(out.find("Opening Socket"), std::string::npos) << out;
  EXPECT_NE(out.find(" Removing file from list\n"), std::string::npos) << out;
  EXPECT_EQ(filelist, nullptr);
  EXPECT_EQ(soclist->port, link.port);
  soclist = nullptr;
}

// Start-up hands the message pump to the wait for a client: the quit key,
// Escape and the window's close end a viewer that no client has reached.
TEST(SocketLink, WindowMessagesActWhileWaitingForAClient) {
  const struct {
    const char *name;
    std::vector<PlatformMessage> messages;
  } cases[] = {
      {"q", {{PM_KEYDOWN, 'Q'}, {PM_CHAR, 'q'}}},
      {"Escape", {{PM_KEYDOWN, 27}}},
      {"close", {{PM_CLOSE}}},
  };
  for (const auto &c : cases) {
    // A death-test child runs the test anew and picks a port of its own.
    const std::string port = std::to_string(free_tcp_port());
    // A viewer deaf to its window would wait for ever: a client comes after
    // 5 s, so that such a viewer goes on and fails to end instead of hanging.
    std::atomic<bool> ended{false};
    std::thread rescuer([&] {
      for (int i = 0; i < 500 && !ended; i++) std::this_thread::sleep_for(10ms);
      if (!ended) close(connect_once(std::stoi(port)));
    });
    std::vector<std::string> args = {"qz3d", "-offscreen", "-fixed_period", "0.03", "-soc", port};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    EXPECT_EXIT(TO_STDERR({
                  for (const PlatformMessage &m : c.messages) platform_post_message(m);
                  QZ_Init(int(argv.size()), argv.data());
                }),
                testing::ExitedWithCode(0), "\nqz3d listening for socket [0-9]+\t\\([0-9a-f]+\\)\n$")
        << c.name;
    ended = true;
    rescuer.join();
  }
}

// ---- The real program fed by a client ----

// Ctrl-C and SIGTERM end a viewer that waits on its socket, for a client or
// for the rest of a tag, as they end one that draws frames; the log shows
// what it waited for.
TEST(SocketRun, SignalEndsAViewerWaitingOnItsSocket) {
  const struct {
    const char *name;
    int signal;
    const char *client_sends;  // none: no client ever connects
  } cases[] = {
      {"SIGINT, no client", SIGINT, nullptr},
      {"SIGTERM, no client", SIGTERM, nullptr},
      {"SIGINT, part of a tag", SIGINT, "<camera_mo"},
      {"SIGTERM, part of a tag", SIGTERM, "<camera_mo"},
  };
  for (const auto &c : cases) {
    std::string dir = make_temp_dir();
    int port = free_tcp_port();
    Qz3dChild viewer = start_qz3d({"-offscreen", "-v", "5", "-fixed_period", "0.03", "-soc", std::to_string(port)}, dir);
    std::string waiting = "\nqz3d listening for socket " + std::to_string(port) + "\t";
    int fd = -1;
    if (c.client_sends) {
      fd = connect_to_viewer(port);
      send_text(fd, c.client_sends);
      waiting = std::string("SocRead: '") + c.client_sends + "'\n";
    }
    EXPECT_TRUE(wait_for_output(viewer, waiting, 20)) << c.name;
    kill(viewer.pid, c.signal);
    RunResult r = finish_qz3d(viewer, 20);
    if (fd >= 0) close(fd);
    EXPECT_EQ(r.status, 0) << c.name << " (-2: still running)\n" << r.output;
  }
}

TEST(SocketRun, ClientDrivesTheViewer) {
  std::string dir = make_temp_dir();
  int port = free_tcp_port();
  std::string reply;
  std::thread client([&] {
    int fd = connect_to_viewer(port);
    send_text(fd,
              "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=40/>"
              "<pointat x=0 y=0 z=0/></set_camera>\n<bgcolor r=0 g=0 b=0/>\n"
              "<def_box name=crate length=10 width=10 height=10 r=1 g=0 b=0/>\n"
              "<inst_obj name=c1 kind=crate x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n");
    // Asks until the clock runs, so that "EndOfSocket" reaches a frame's
    // read-ahead, not the start-up pass. Each request is followed by the
    // start of a tag, which holds the viewer in the frame that answered until
    // the client goes on; only while this thread sleeps do frames run free,
    // and the frame limit leaves a loaded machine ample time for that.
    for (int i = 0; i < 500; i++) {
      send_text(fd, "<time/><nop");
      reply = read_line(fd);
      if (reply != "T= 0\n") break;
      send_text(fd, "/>");
      std::this_thread::sleep_for(5ms);  // lets the pass end and a frame start the clock
    }
    send_text(fd, "EndOfSocket");
    read_line(fd);
    close(fd);
  });
  RunResult r = run_qz3d({"-offscreen", "-windowsz_x", "100", "-windowsz_y", "60", "-soc", std::to_string(port),
                          "-frames", "400", "-fixed_period", "0.03", "-movie"},
                         dir, "y\n");
  client.join();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_match(reply, std::regex("T= [0-9.]+\n")) && reply != "T= 0\n") << reply;
  const std::string p = std::to_string(port);
  for (const std::string &line : {"qz3d: Socket = " + p + "\n", "qz3d:  Opening Socket " + p + "\n",
                                  std::string("\nqz3d connected to client socket.\n"),
                                  "Client made socket " + p + "\n", std::string("QZ3D closing socket.\n"),
                                  std::string(" Removing file from list\n")})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  Ppm last = read_ppm(dir + "/" + movie_frame_name(399));
  ASSERT_EQ(last.pixels.size(), 100u * 60 * 3);
  Rgb centre = last.rgb(50, 30), corner = last.rgb(2, 2);
  EXPECT_GT(centre.r, 100);
  EXPECT_LT(centre.g, 30);
  EXPECT_EQ(corner.r + corner.g + corner.b, 0);
}

}  // namespace
