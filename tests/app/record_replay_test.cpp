// -record on the real program: a live session over the socket, replayed from
// its record with the same fixed period, shows the same frames; a viewer
// killed in mid-session leaves a record that replays what it received.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "socket_client.h"
#include "support.h"

namespace {

// The client's side of a session in lock-step with the viewer, one frame per
// exchange: each time request is held back to the next frame by a timing
// marker just past the last answer, and the start of a tag after it keeps the
// viewer in that frame until the client has sent what it sends there.
struct LockStep {
  int fd;
  double now = -1;       // the last answer; -1 before the first
  bool waiting = false;  // the viewer waits for the rest of a tag
  // Each small send leaves at once, not when the last one is acknowledged.
  explicit LockStep(int client) : fd(client) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  // Sends batch in the frame of the last answer, then asks the time in the next.
  void step(const std::string &batch) {
    std::string text = (waiting ? "/>\n" : "") + batch;
    if (now >= 0) text += "<ctl_at T=" + std::to_string(now + 0.025) + "/>\n";  // half a frame of 0.05 on
    send_text(fd, text + "<time/><nop");
    std::string reply = read_line(fd);
    now = reply.rfind("T= ", 0) == 0 ? std::stod(reply.substr(3)) : 1e9;  // 1e9: the viewer has gone
    waiting = true;
  }
  // Sends the batch in the first frame whose clock has reached t.
  void at(double t, const std::string &batch) {
    while (now < t) step("");
    step(batch);
  }
  void finish() {
    if (waiting) send_text(fd, "/>\n");
  }
};

const std::string session_start =
    "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=40/><pointat x=0 y=0 z=0/></set_camera>\n"
    "<def_box name=crate length=4 width=4 height=4 r=1 g=0 b=0/>\n"
    "<def_sphere name=ball radius=2 r=0 g=1 b=0/>\n";

// Definitions, untimed placements, relative and absolute tags, a setting and
// a time request, each batch read in a frame of the client's choosing.
void run_session(int port) {
  int fd = connect_to_viewer(port);
  if (fd < 0) return;
  LockStep client(fd);
  client.step(session_start);
  client.at(0.5,
            "<inst_obj name=c1 kind=crate x=-6 y=0 z=0 xang=0 yang=0 zang=0/>\n"
            "<mo_rel obj=c1 duration=1 x=6 y=4 z=0/>\n<ro_rel obj=c1 duration=2 x=0 y=90 z=30/>\n");
  client.at(1.2,
            "<bgcolor r=0 g=0.3 b=0/>\n<time/>\n"
            "<inst_obj name=b1 kind=ball T=2 x=5 y=-4 z=0 xang=0 yang=0 zang=0/>\n"
            "<mo obj=c1 T1=2.5 T2=3.5 x=0 y=-5 z=0/>\n<def_cylinder name=post radius=1 height=6 r=1 g=1 b=0/>\n");
  client.at(2.05,
            "<inst_obj name=p1 kind=post x=-8 y=-3 z=0 xang=0 yang=0 zang=0/>\n"
            "<scaleobj_rel name=p1 T1=0 s=0.5/>\n<camera_point_rel 1 2 0 0/>\n<rmobj_rel name=c1 T1=0/>\n");
  client.at(3, "");
  client.finish();
  close(fd);  // the session ends as "EndOfSocket" would end it
}

std::vector<std::string> fixed_run(int frames) {
  return {"-offscreen", "-fixed_period", "0.05", "-frames", std::to_string(frames), "-windowsz_x", "160",
          "-windowsz_y", "100"};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

int count_of(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST(RecordReplay, ReplayShowsTheLiveFramesByteForByte) {
  std::string dir = make_temp_dir();
  int port = free_tcp_port();
  Qz3dChild live = start_qz3d(with(fixed_run(120), {"-video", "live.y4m", "-record", "session.dat", "-soc",
                                                    std::to_string(port)}),
                              dir);
  std::thread client(run_session, port);
  RunResult l = finish_qz3d(live, 60);
  client.join();
  ASSERT_EQ(l.status, 0) << l.output;
  ASSERT_NE(l.output.find("QZ3D closing socket."), std::string::npos) << "the session did not end in time";

  std::string record = read_file(dir + "/session.dat");
  EXPECT_EQ(record.find("time"), std::string::npos) << "a time request in the record:\n" << record;
  EXPECT_GE(count_of(record, "<ctl_at T="), 4) << record;

  RunResult r = run_qz3d(with(fixed_run(120), {"-video", "replay.y4m", "session.dat"}), dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
  std::string shown = read_file(dir + "/live.y4m"), replayed = read_file(dir + "/replay.y4m");
  ASSERT_EQ(count_of(shown, "FRAME\n"), 120);
  EXPECT_TRUE(shown == replayed) << "the replay's frames differ from the live frames";
  size_t frame = 160 * 100 * 3 / 2 + 6;
  EXPECT_NE(shown.substr(shown.size() - frame), shown.substr(shown.find("FRAME\n"), frame)) << "a still session";
}

TEST(RecordReplay, KilledViewerLeavesARecordThatReplaysWhatItReceived) {
  std::string dir = make_temp_dir();
  int port = free_tcp_port();
  Qz3dChild live = start_qz3d(with(fixed_run(100000), {"-record", "session.dat", "-soc", std::to_string(port)}), dir);
  int fd = connect_to_viewer(port);
  ASSERT_GE(fd, 0);
  LockStep client(fd);
  client.step(session_start + "<inst_obj name=c1 kind=crate x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n");
  client.at(0.5, "<inst_obj name=b1 kind=ball x=-8 y=0 z=0 xang=0 yang=0 zang=0/>\n");
  kill(live.pid, SIGKILL);  // while the viewer waits in mid-tag
  finish_qz3d(live, 20);
  close(fd);

  std::string record = read_file(dir + "/session.dat");
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), '\n');
  RunResult r = run_qz3d(with(fixed_run(30), {"-movie", "session.dat"}), dir, "y\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
  Ppm last = read_ppm(dir + "/" + movie_frame_name(29));
  ASSERT_EQ(last.width, 160);
  EXPECT_TRUE(dominated_by(last.at(80, 50), 0)) << "the crate at the centre\n" << record;
  EXPECT_TRUE(dominated_by(last.at(52, 50), 1)) << "the ball on the left\n" << record;
}

}  // namespace
