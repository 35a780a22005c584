// Control tags on the real program: from a script file (pictures, camera,
// clock, bad values, -keep_going) and from a TCP client on 127.0.0.1, whose
// replies are parsed (timed commands, pictures answered once written, a
// client that shuts its side at once, subscription, seeks back).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "socket_client.h"
#include "support.h"

namespace {

// ---- Pictures ----

uint32_t be32(const std::string &s, size_t at) {
  auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// An 8-bit RGB PNG as the viewer writes it, decoded to a pixmap; width 0 when
// the file is not whole (a chunk cut short, a bad checksum, no IEND).
Ppm read_png(const std::string &path) {
  std::string s = read_file(path), packed;
  Ppm out;
  if (s.size() < 8 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  bool ended = false;
  for (size_t at = 8; at + 12 <= s.size() && !ended;) {
    size_t length = be32(s, at);
    if (at + 12 + length > s.size()) return {};
    std::string type = s.substr(at + 4, 4), data = s.substr(at + 8, length);
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(s.data() + at + 4), uInt(length + 4)));
    if (crc != be32(s, at + 8 + length)) return {};
    if (type == "IHDR") out.width = int(be32(data, 0)), out.height = int(be32(data, 4));
    if (type == "IDAT") packed += data;
    ended = type == "IEND";
    at += 12 + length;
  }
  size_t row = size_t(out.width) * 3;
  std::string raw((row + 1) * size_t(out.height), 0);
  uLongf size = raw.size();
  if (!ended || uncompress(reinterpret_cast<Bytef *>(raw.data()), &size,
                           reinterpret_cast<const Bytef *>(packed.data()), uLong(packed.size())) != Z_OK)
    return {};
  for (int y = 0; y < out.height; y++) {
    if (raw[size_t(y) * (row + 1)] != 0) return {};  // the viewer filters no row
    out.pixels += raw.substr(size_t(y) * (row + 1) + 1, row);
  }
  return out;
}

// ---- Replies ----

struct Reply {
  std::string word;
  bool ok = false;
  double t = NAN;
  std::map<std::string, std::string> fields;  // msg: the rest of the line
  std::string line;
};

// "ctl <word> ok|error T=<t> ..." taken apart; word empty for any other line.
Reply parse_reply(const std::string &line) {
  Reply r;
  r.line = line;
  std::istringstream in(line);
  std::string ctl, result, item;
  if (!(in >> ctl >> r.word >> result) || ctl != "ctl") return {};
  r.ok = result == "ok";
  while (in >> item) {
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (name == "msg") {
      std::string rest;
      std::getline(in, rest);
      value += rest;
      if (!value.empty() && value.back() == '\n') value.pop_back();
    }
    if (name == "T")
      r.t = std::stod(value);
    else
      r.fields[name] = value;
  }
  return r;
}

// A client of a viewer started on a free port, headless with a fixed period.
struct Session {
  int port = free_tcp_port();
  std::string dir = make_temp_dir();
  Qz3dChild viewer;
  int fd = -1;
  explicit Session(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-offscreen", "-fixed_period", "0.05", "-windowsz_x", "160",
                                     "-windowsz_y", "100", "-soc", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    viewer = start_qz3d(args, dir);
    fd = connect_to_viewer(port);
  }
  Reply ask(const std::string &tag) {
    send_text(fd, tag + "\n");
    return next();
  }
  Reply next() { return parse_reply(read_line(fd)); }
  // Asks the time until the clock is past t; the replies that come in
  // between are kept in order.
  std::vector<Reply> wait_past(double t) {
    std::vector<Reply> between;
    for (int i = 0; i < 1000; i++) {
      send_text(fd, "<time/>\n");
      std::string line = read_line(fd);
      if (line.rfind("T= ", 0) != 0)
        between.push_back(parse_reply(line));
      else if (std::stod(line.substr(3)) > t)
        break;
    }
    return between;
  }
  RunResult stop() {
    if (fd >= 0) close(fd);
    fd = -1;
    kill(viewer.pid, SIGTERM);
    RunResult r = finish_qz3d(viewer, 20);
    viewer.pid = -1;
    return r;
  }
  // A test that fails before stop() leaves no viewer running on.
  ~Session() {
    if (viewer.pid > 0) stop();
  }
};

const std::string crate =
    "<def_box name=crate length=4 width=4 height=4 r=1 g=0 b=0/>\n"
    "<inst_obj name=c1 kind=crate x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n";

// ---- From a script file ----

TEST(ControlTagsFromFile, PicturesCameraAndPauseActWhereTheScriptSays) {
  std::string dir = make_temp_dir();
  RunResult r = run_small_movie("control.dat", dir, 12, "0.1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Snapped picture to 'first.png'\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Snapped picture to 'later.ppm'\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Error: ctl_rate: bad value rate='fast': a number above 0\n"), std::string::npos)
      << r.output;
  // Each picture is the movie frame drawn with it: the first at 0 with the
  // camera already moved back, the timed one at 0.3.
  Ppm first = read_png(dir + "/first.png");
  EXPECT_EQ(first.width, 200);
  EXPECT_EQ(first.pixels, read_ppm(dir + "/" + movie_frame_name(0)).pixels);
  EXPECT_EQ(read_ppm(dir + "/later.ppm").pixels, read_ppm(dir + "/" + movie_frame_name(3)).pixels);
  // Moving until the pause at 0.5, then held.
  EXPECT_NE(read_ppm(dir + "/" + movie_frame_name(2)).pixels, read_ppm(dir + "/" + movie_frame_name(4)).pixels);
  for (int n = 7; n < 12; n++)
    EXPECT_EQ(read_ppm(dir + "/" + movie_frame_name(n)).pixels, read_ppm(dir + "/" + movie_frame_name(6)).pixels)
        << n;
  // The camera moved back: the box is smaller than without the tag.
  std::string plain = read_file(fixture_path("control.dat"));
  plain.replace(plain.find("<ctl_camera z=200 />"), 20, "");
  std::string other = make_temp_dir();
  write_file(other + "/plain.dat", plain);
  ASSERT_EQ(run_qz3d({"-offscreen", "-fixed_period", "0.1", "-frames", "1", "-windowsz_x", "200", "-windowsz_y",
                      "125", "-movie", "plain.dat"},
                     other, "y\n")
                .status,
            0);
  auto red_pixels = [](const Ppm &p) {
    int n = 0;
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) n += dominated_by(p.at(x, y), 0);
    return n;
  };
  int moved = red_pixels(first), unmoved = red_pixels(read_ppm(other + "/" + movie_frame_name(0)));
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved * 2, unmoved);
}

// A fatal error in a script file ends the viewer; with -keep_going the tag is
// skipped with its message and the rest is read.
TEST(ControlTagsFromFile, KeepGoingSkipsAFatalTagAndReadsOn) {
  for (bool keep_going : {false, true}) {
    std::string dir = make_temp_dir();
    write_file(dir + "/faulty.dat", crate + "<bgfgstate 7/>\n<ctl_snapshot file=after.ppm />\n<nop/>\n");
    std::vector<std::string> args = {"-offscreen", "-fixed_period", "0.1", "-frames", "2", "faulty.dat"};
    if (keep_going) args.insert(args.begin(), "-keep_going");
    RunResult r = run_qz3d(args, dir);
    EXPECT_NE(r.output.find("Error: Missing bgfgstate value"), std::string::npos) << r.output;
    EXPECT_EQ(r.status, keep_going ? 0 : 1) << r.output;
    EXPECT_EQ(r.output.find("Warning: tag skipped, reading goes on.\n") != std::string::npos, keep_going);
    struct stat st;
    EXPECT_EQ(stat((dir + "/after.ppm").c_str(), &st) == 0, keep_going) << r.output;
  }
}

// ---- From a client ----

TEST(ControlReplies, ClockCameraAndStatusAreAnsweredWithTheirTime) {
  Session s;
  ASSERT_GE(s.fd, 0);
  send_text(s.fd, crate);
  Reply pause = s.ask("<ctl_pause />");
  ASSERT_EQ(pause.word, "pause") << pause.line;
  EXPECT_TRUE(pause.ok);
  EXPECT_EQ(pause.fields["paused"], "1");
  double t0 = pause.t;
  Reply status = s.ask("<ctl_status />");
  EXPECT_EQ(status.line, "ctl status ok T=" + status.line.substr(16, status.line.find(' ', 16) - 16) +
                             " rate=1 paused=1 following=- instances=1 events=0\n");
  EXPECT_EQ(status.t, t0);
  Reply set = s.ask("<ctl_camera x=1 y=2 z=30 ay=0.5 fov=50 />");
  EXPECT_EQ(set.line.substr(set.line.find(" x=")), " x=1 y=2 z=30 ax=0 ay=0.5 az=0 fov=50\n");
  Reply get = s.ask("<ctl_camera />");
  EXPECT_EQ(get.fields, set.fields);
  EXPECT_EQ(s.ask("<ctl_rate rate=2.5/>").fields["rate"], "2.5");  // the closing slash is no part of the value
  // Four frames of 0.05, then held again.
  Reply step = s.ask("<ctl_step frames=4 />");
  EXPECT_TRUE(step.ok) << step.line;
  EXPECT_NEAR(step.t, t0 + 0.2, 1e-4);
  EXPECT_EQ(s.ask("<ctl_status />").fields["paused"], "1");
  // A timed command is answered when the clock reaches its time.
  double at = step.t + 0.5;
  Reply play = s.ask("<ctl_pause T=" + std::to_string(at) + " />\n<ctl_play />");
  EXPECT_EQ(play.word, "play") << play.line;
  Reply timed = s.next();
  EXPECT_EQ(timed.word, "pause") << timed.line;
  EXPECT_GE(timed.t, at - 1e-4);
  EXPECT_LT(timed.t, at + 0.05);
  Reply seek = s.ask("<ctl_seek to=0.1 />");
  EXPECT_TRUE(seek.ok) << seek.line;
  EXPECT_NEAR(seek.t, 0.1, 1e-4);
  EXPECT_EQ(seek.fields["to"], "0.1");
  RunResult r = s.stop();
  EXPECT_EQ(r.status, 0) << r.output;
}

// The camera's and the looks' commands go the same way: each answered with
// what it did, the status naming the followed instance, errors as errors.
TEST(ControlReplies, CameraAndLookCommandsAreAnsweredToo) {
  Session s;
  ASSERT_GE(s.fd, 0);
  send_text(s.fd, crate);
  const struct {
    const char *tag, *word;
    bool ok;
    std::map<std::string, std::string> fields;
  } cases[] = {
      {"<ctl_follow obj=c1 mode=chase />", "follow", true, {{"obj", "c1"}, {"mode", "chase"}}},
      {"<ctl_status />", "status", true,
       {{"rate", "1"}, {"paused", "0"}, {"following", "c1"}, {"instances", "1"}, {"events", "0"}}},
      {"<ctl_unfollow />", "unfollow", true, {}},
      {"<ctl_grid on=1 />", "grid", true, {{"on", "1"}}},
      {"<ctl_colour obj=c1 r=0 g=0 b=1 />", "colour", true, {{"obj", "c1"}}},
      {"<ctl_colour_off obj=c1 />", "colour_off", true, {{"obj", "c1"}}},
      {"<ctl_trail kind=crate length=2 />", "trail", true, {{"kind", "crate"}}},
      {"<ctl_trail_off obj=c1 />", "trail_off", true, {{"obj", "c1"}}},
      {"<ctl_colour obj=nobody r=1 />", "colour", false, {{"msg", "unknown instance 'nobody'"}}},
      {"<ctl_follow obj=c1 mode=spin />", "follow", false, {{"msg", "bad mode 'spin' (lookat, chase or orbit)"}}},
  };
  for (const auto &c : cases) {
    Reply r = s.ask(c.tag);
    EXPECT_EQ(r.word, c.word) << r.line;
    EXPECT_EQ(r.ok, c.ok) << r.line;
    EXPECT_EQ(r.fields, c.fields) << r.line;
  }
  Reply fit = s.ask("<ctl_fit />");
  EXPECT_TRUE(fit.ok) << fit.line;
  EXPECT_EQ(fit.fields.count("fov"), 1u) << fit.line;
  s.stop();
}

TEST(ControlReplies, BadValuesAndUnknownCommandsGetAnErrorAndTheViewerGoesOn) {
  Session s;
  ASSERT_GE(s.fd, 0);
  const struct {
    const char *tag, *word, *msg;
  } cases[] = {
      {"<ctl_rate rate=0 />", "rate", "bad value rate='0': a number above 0"},
      {"<ctl_rate />", "rate", "bad value rate='': a number above 0"},
      {"<ctl_step frames=2.5 />", "step", "bad value frames='2.5': a whole number from 1"},
      {"<ctl_seek to=-1 />", "seek", "bad value to='-1': a time from 0"},
      {"<ctl_camera x=nan />", "camera", "bad value x='nan': a number"},
      {"<ctl_camera fov=180 />", "camera", "bad value fov='180': degrees between 0 and 180"},
      {"<ctl_snapshot file=a.jpg />", "snapshot", "bad value file='a.jpg': a name ending in .ppm or .png"},
      {"<ctl_snapshot />", "snapshot", "missing file=NAME"},
      {"<ctl_pause T=later />", "pause", "bad value T='later': a time"},
      {"<ctl_fly />", "fly", "unknown control tag 'ctl_fly'"},
  };
  for (const auto &c : cases) {
    Reply r = s.ask(c.tag);
    EXPECT_EQ(r.word, c.word) << c.tag << ": " << r.line;
    EXPECT_FALSE(r.ok) << c.tag;
    EXPECT_EQ(r.fields["msg"], c.msg) << c.tag;
  }
  EXPECT_TRUE(s.ask("<ctl_status />").ok);
  RunResult r = s.stop();
  EXPECT_NE(r.output.find("Error: ctl_rate: bad value rate='0': a number above 0\n"), std::string::npos);
  EXPECT_NE(r.output.find("Error2: Reading line 'ctl_fly /'\n"), std::string::npos);
}

// The reply to a picture comes once its file is whole on disk, and a client
// that shuts its sending side right after its commands is still answered.
TEST(ControlReplies, PicturesAreAnsweredOnceWrittenEvenToAClientThatHasShutItsSide) {
  Session s;
  ASSERT_GE(s.fd, 0);
  send_text(s.fd, crate + "<ctl_status />\n<ctl_snapshot file=" + s.dir + "/s.png />\n<ctl_snapshot file=" +
                      s.dir + "/s.ppm />\n");
  shutdown(s.fd, SHUT_WR);
  EXPECT_EQ(s.next().word, "status");
  Reply png = s.next(), ppm = s.next();
  // Read at once: the files must be whole when the replies are there.
  Ppm png_picture = read_png(s.dir + "/s.png"), ppm_picture = read_ppm(s.dir + "/s.ppm");
  EXPECT_EQ(png.fields["file"], s.dir + "/s.png") << png.line;
  EXPECT_EQ(ppm.fields["file"], s.dir + "/s.ppm") << ppm.line;
  EXPECT_EQ(png.t, ppm.t);
  EXPECT_EQ(png_picture.width, 160);
  EXPECT_EQ(png_picture.height, 100);
  EXPECT_EQ(png_picture.pixels, ppm_picture.pixels);
  EXPECT_EQ(read_line(s.fd, 5000), "");  // then the viewer closes
  s.stop();
}

// Subscribed, a client hears the viewer's warnings and errors, and a fatal
// error ends only its stream: the next client is served. Without the
// subscription the same error ends the viewer.
TEST(ControlReplies, ASubscribedClientsFatalErrorEndsOnlyItsStream) {
  {
    Session s;
    ASSERT_GE(s.fd, 0);
    EXPECT_TRUE(s.ask("<ctl_subscribe />").ok);
    send_text(s.fd, "<rmobj name=ghost T1=0 />\n");
    Reply warning = s.next();
    EXPECT_EQ(warning.word, "message") << warning.line;
    EXPECT_EQ(warning.fields["msg"], "Warning: rmobj, no object instance ghost exists.");
    send_text(s.fd, "<bgfgstate 7/>\n");
    Reply message = s.next(), fault = s.next();
    EXPECT_EQ(message.word, "message") << message.line;
    EXPECT_EQ(fault.word, "stream") << fault.line;
    EXPECT_FALSE(fault.ok);
    EXPECT_EQ(fault.fields["msg"], message.fields["msg"]);
    EXPECT_NE(fault.fields["msg"].find("Error: Missing bgfgstate value"), std::string::npos) << fault.line;
    EXPECT_EQ(read_line(s.fd, 5000), "");
    close(s.fd);
    s.fd = connect_to_viewer(s.port);
    ASSERT_GE(s.fd, 0);
    EXPECT_TRUE(s.ask("<ctl_status />").ok);
    // A seek back reads the record again, the faulty tag in it included.
    EXPECT_TRUE(s.ask("<ctl_seek to=0 />").ok);
    EXPECT_TRUE(s.wait_past(fault.t + 0.5).empty());
    EXPECT_TRUE(s.ask("<ctl_status />").ok);
    RunResult r = s.stop();
    EXPECT_EQ(r.status, 0) << r.output;
  }
  Session s;
  ASSERT_GE(s.fd, 0);
  send_text(s.fd, "<bgfgstate 7/>\n");
  EXPECT_EQ(read_line(s.fd, 5000), "");
  EXPECT_EQ(finish_qz3d(s.viewer, 20).status, 1);
  close(s.fd);
}

// After a seek back the scene is read again from the socket's record: the
// commands read or played before act again in silence, never answered twice.
TEST(ControlReplies, ASeekBackAnswersNothingTwice) {
  Session s;
  ASSERT_GE(s.fd, 0);
  // A tag begun after the time request holds the viewer in that frame until
  // the commands are sent, so its clock cannot pass their time first however
  // slowly this client runs.
  send_text(s.fd, "<time/><nop");
  const double t0 = std::stod(read_line(s.fd).substr(3));
  send_text(s.fd, "/>\n" + crate + "<ctl_camera T=" + std::to_string(t0 + 0.2) + " x=5 />\n<ctl_camera y=3 />\n");
  std::vector<Reply> replies = {s.next(), s.next()};
  for (const Reply &r : s.wait_past(t0 + 0.5)) replies.push_back(r);
  replies.push_back(s.ask("<ctl_seek to=0 />"));
  for (const Reply &r : s.wait_past(t0 + 0.5)) replies.push_back(r);
  replies.push_back(s.ask("<ctl_status />"));
  std::vector<std::string> words;
  for (const Reply &r : replies) words.push_back(r.word);
  EXPECT_EQ(words, (std::vector<std::string>{"camera", "camera", "seek", "status"}));
  EXPECT_EQ(replies[0].fields["y"], "3");  // the untimed one first
  EXPECT_EQ(replies[1].fields["x"], "5");
  EXPECT_NEAR(replies[1].t, t0 + 0.2, 0.051);
  EXPECT_EQ(replies[2].t, 0);
  EXPECT_EQ(s.ask("<ctl_camera />").fields["x"], "5");  // played again
  s.stop();
}

}  // namespace
