// Seeking: after a seek to T the viewer draws the very frame a plain run
// draws at the same Tnow, backward and forward, and a stretch played before
// says nothing the second time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "app/app.h"
#include "capture/capture.h"
#include "input/streams.h"
#include "kpx_encoder.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "socket_client.h"
#include "support.h"
#include "view/view.h"

namespace {

// A viewer started in dir as the command line would start it, with every
// drawn frame written as a movie picture.
void start_viewer(const std::string &dir, std::vector<std::string> args) {
  ASSERT_EQ(chdir(dir.c_str()), 0);
  args.insert(args.begin(), "qz3d");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  output_of([&] { QZ_Init(int(argv.size()), argv.data()); });
  makemovie = 1;
}

std::string last_picture() { return read_file(movie_frame_name(pcount - 1)); }

// A plain run's frames: the Tnow each was drawn at, and its picture.
struct PlainRun {
  std::vector<double> times;
  std::vector<std::string> pictures;
  std::vector<std::string> outputs;  // what each frame printed

  // The frame a seek to t lands on: the first that reaches t.
  size_t frame_at(double t) const {
    for (size_t k = 0; k < times.size(); k++)
      if (times[k] >= t - 0.01 * double(frame_period)) return k;
    return times.size();
  }
};

PlainRun play(const std::string &dir, const std::vector<std::string> &args, int frames) {
  PlainRun run;
  start_viewer(dir, args);
  for (int k = 0; k < frames; k++) {
    run.times.push_back(Tnow);
    run.outputs.push_back(output_of(DisplayFunct));
    run.pictures.push_back(last_picture());
  }
  return run;
}

void run_frames(int n) {
  output_of([n] {
    for (int k = 0; k < n; k++) DisplayFunct();
  });
}

// Writes the scene files of the fixture and what they name into dir.
void write_scene(const std::string &dir, const std::string &fixture) {
  write_file(dir + "/" + fixture, read_file(fixture_path(fixture)));
  write_file(dir + "/seek_more.dat", read_file(fixture_path("seek_more.dat")));
  write_file(dir + "/seek_packed.kpx", kpx_file("<def_sphere name=dot r=1 g=0 b=0 radius=2/>\n"
                                                "<inst_obj name=e kind=dot x=0 y=0 z=20 xang=0 yang=0 zang=0/>\n"
                                                "<mo obj=e T1=0.5 T2=5.5 x=0 y=30 z=20/>\n"
                                                "<ro obj=e T1=1 T2=2 x=45 y=0 z=0/>\n"));
  write_file(dir + "/quadrants.ppm", quadrant_ppm(32));
}

struct SeekCase {
  const char *scene;  // a fixture, an example scene (examples/...), or gen-scene's options
  std::vector<std::string> options;
  int frames;          // of the plain run, at 0.1 s a frame
  std::vector<double> targets;  // seeks in this order
};

std::string scene_dir(const SeekCase &c) {
  std::string dir = make_temp_dir();
  std::string scene = c.scene;
  if (scene.rfind("examples/", 0) == 0) {
    std::string examples = fixture_path("../../examples");
    write_file(dir + "/scene.dat", read_file(examples + "/" + scene.substr(9)));
    std::filesystem::copy(examples + "/pictures", dir + "/pictures");
  } else if (scene.rfind("-n ", 0) == 0) {
    std::string command = std::string("python3 ") + QZ_GEN_SCENE + " " + scene + " -o " + dir + "/scene.dat";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  } else {
    write_scene(dir, scene);
  }
  return dir;
}

bool is_file_scene(const std::string &scene) { return scene.rfind("examples/", 0) != 0 && scene.rfind("-n ", 0) != 0; }

std::vector<std::string> arguments(const SeekCase &c) {
  std::vector<std::string> args = {"-offscreen", "-windowsz_x", "160", "-windowsz_y", "100", "-fixed_period", "0.1"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(is_file_scene(c.scene) ? c.scene : "scene.dat");
  return args;
}

// Seeks to each target in turn: the frame drawn right after each, and the two
// played after it, are the plain run's.
void expect_seeks_show_plain_frames(const PlainRun &plain, const std::vector<double> &targets) {
  for (double t : targets) {
    size_t k = plain.frame_at(t);
    ASSERT_LT(k + 3, plain.times.size()) << "seek to " << t;
    QZ_seek_request = t;
    for (size_t after = 0; after < 3; after++) {
      run_frames(1);
      EXPECT_EQ(Tnow, plain.times[k + after + 1]) << "seek to " << t << ", frame " << after;
      EXPECT_TRUE(last_picture() == plain.pictures[k + after]) << "seek to " << t << ", frame " << after;
    }
  }
}

// Back, forward, back again, onto event boundaries, ties, the middle of
// motions, before the first event and after the last. Each frame drawn right
// after a seek, and the two frames played after it, are the plain run's.
TEST(Seek, FrameAfterASeekIsThePlainRunsFrameAtTheSameTime) {
  const std::vector<double> everywhere = {2.0, 0.0, 3.55, 1.0, 5.9, 0.35, 2.5, 4.0, 1.5, 6.2, 0.1, 3.0};
  const SeekCase cases[] = {
      {"seek_scene.dat", {"-flt", "2"}, 70, everywhere},
      {"seek_scene.dat", {"-rwfbd"}, 70, {4.0, 1.05, 5.0, 0.0}},
      // Every timed tag kind, 100 a second, in time order and shuffled.
      {"-n 3000 --instances 40", {}, 100, {6.0, 0.55, 8.05, 2.0, 9.0, 3.3}},
      {"-n 3000 --instances 40 --shuffled", {"-flt", "5"}, 100, {5.0, 1.0, 9.0, 0.0, 4.45}},
      {"animation.dat", {}, 45, {3.0, 1.0, 2.0, 0.5, 4.0, 2.5}},
      {"animation.dat", {"-speed", "2"}, 30, {1.5, 0.5, 2.0, 0.25}},
      {"seek_pan.dat", {}, 60, {4.0, 0.5, 5.0, 1.0, 2.05}},
      {"beams.dat", {}, 40, {2.5, 1.0, 3.0, 0.0, 2.0}},
      {"text.dat", {}, 45, {3.7, 0.4, 2.0, 0.55}},
      {"examples/demo.dat", {}, 100, {8.0, 3.3, 9.5, 0.0, 6.0}},
      {"examples/camera_tour.dat", {}, 100, {9.0, 2.0, 6.6, 0.5}},
      {"examples/solar_system.dat", {}, 100, {7.0, 0.2, 9.0, 4.4}},
      {"examples/network.dat", {}, 100, {8.0, 1.0, 5.5, 2.0}},
      {"examples/captions.dat", {}, 100, {9.0, 3.0, 7.0, 0.0}},
      {"examples/overlay.dat", {}, 100, {8.0, 1.5, 9.5, 4.0}},
      {"examples/pictures.dat", {}, 100, {7.5, 2.0, 9.0, 0.3}},
      // Checkpoints from the start: the first seek back starts from one too.
      {"seek_scene.dat", {"-checkpoints", "-flt", "2"}, 70, everywhere},
      {"-n 3000 --instances 40 --shuffled", {"-checkpoints", "-flt", "5"}, 100, {5.0, 1.0, 9.0, 0.0, 4.45}},
      {"-n 3000 --instances 40", {"-checkpoints"}, 100, {6.0, 0.55, 8.05, 2.0, 9.0, 3.3}},
      {"animation.dat", {"-checkpoints"}, 45, {3.0, 1.0, 2.0, 0.5, 4.0, 2.5}},
      {"beams.dat", {"-checkpoints"}, 40, {2.5, 1.0, 3.0, 0.0, 2.0}},
      {"text.dat", {"-checkpoints"}, 45, {3.7, 0.4, 2.0, 0.55}},
      {"examples/demo.dat", {"-checkpoints"}, 100, {8.0, 3.3, 9.5, 0.0, 6.0}},
      {"examples/network.dat", {"-checkpoints"}, 100, {8.0, 1.0, 5.5, 2.0}},
      // The camera following an instance, and the grid, through seeks.
      {"follow.dat", {"-follow", "flag", "-grid"}, 45, {2.5, 0.5, 3.0, 1.0, 0.0}},
      {"follow.dat", {"-follow", "moon", "-checkpoints"}, 45, {2.5, 0.5, 3.0, 1.0}},
      // Trails, whose points reach back before the checkpoint, and own colours.
      {"trails.dat", {}, 70, {3.0, 1.2, 5.6, 0.3, 4.9, 2.55}},
      {"trails.dat", {"-checkpoints", "-flt", "2"}, 70, {3.0, 1.2, 5.6, 0.3, 4.9, 2.55}},
  };
  for (const SeekCase &c : cases) {
    SCOPED_TRACE(std::string(c.scene) + (c.options.empty() ? "" : " " + c.options[0]));
    PlainRun plain = play(scene_dir(c), arguments(c), c.frames);
    reset_viewer();
    start_viewer(scene_dir(c), arguments(c));
    QZ_checkpoint_work_ms = 0;  // one at every frame once they are kept
    run_frames(20);
    expect_seeks_show_plain_frames(plain, c.targets);
    EXPECT_EQ(pcount, 20 + 3 * int(c.targets.size())) << "every drawn frame is a new picture";
    reset_viewer();
  }
}

// The plain run of c in a scene directory made by make_dir, then a viewer
// started in another one, with a checkpoint due after work_ms of counted work.
PlainRun play_then_start(const SeekCase &c, double work_ms, std::string (*make_dir)(const SeekCase &) = scene_dir) {
  PlainRun plain = play(make_dir(c), arguments(c), c.frames);
  reset_viewer();
  start_viewer(make_dir(c), arguments(c));
  QZ_checkpoint_work_ms = work_ms;
  return plain;
}

// A long stretch with a checkpoint due at every frame keeps only some of
// them, the older ones further apart; the seeks back from whichever is
// nearest, most of them kept as differences from the next, land on the plain
// run's frames.
TEST(Seek, ThinnedCheckpointsLandOnThePlainRunsFrames) {
  const SeekCase c = {"-n 3000 --instances 400", {"-checkpoints"}, 160, {14.0, 0.75, 9.3, 2.0, 12.45, 5.5, 13.0}};
  PlainRun plain = play_then_start(c, 0);
  run_frames(150);
  EXPECT_GT(checkpoints_kept(), 10u);
  EXPECT_LT(checkpoints_kept(), 75u) << "most of the 150 taken are let go";
  expect_seeks_show_plain_frames(plain, c.targets);
  reset_viewer();
}

// A clock that gains a set step at every reading: a fast machine or a
// loaded one.
double ticks_read = 0, tick_step = 1;
double ticks_by_step() { return ticks_read += tick_step; }

// However slowly the frames run, the checkpoints are taken at the same
// frames: they are spaced by the simulation's work as counted, not as timed.
TEST(Seek, CheckpointsAreSpacedAlikeOnASlowAndAFastClock) {
  const SeekCase c = {"-n 3000 --instances 400", {"-checkpoints"}, 0, {}};
  std::string dir = scene_dir(c);
  std::vector<size_t> kept;
  for (double step : {0.001, 1.0}) {
    start_viewer(dir, arguments(c));
    tick_step = step;
    platform_ticks = ticks_by_step;
    QZ_checkpoint_work_ms = 0.05;
    run_frames(60);
    kept.push_back(checkpoints_kept());
    reset_viewer();
  }
  EXPECT_GT(kept[0], 3u);
  EXPECT_EQ(kept[0], kept[1]) << "a millisecond a reading against a microsecond";
}

// Between two checkpoints the 400 instances change a few fields each, and
// the queue a few records: each older checkpoint keeps what changed, in a
// small share of the room of the newest, whole one. The seeks back from
// them, through every kept one, land on the plain run's frames.
TEST(Seek, OlderCheckpointsTakeASmallShareOfTheNewestsRoom) {
  const SeekCase c = {"-n 3000 --instances 400", {"-checkpoints"}, 60, {5.0, 1.05, 3.3, 0.15}};
  PlainRun plain = play_then_start(c, 0);  // one at every frame
  run_frames(1);
  ASSERT_EQ(checkpoints_kept(), 1u);
  size_t whole = checkpoint_bytes();
  run_frames(50);
  size_t older = checkpoints_kept() - 1;
  ASSERT_GT(older, 10u);
  size_t each = (checkpoint_bytes() - whole) / older;
  EXPECT_LT(each, whole / 5) << "bytes of an older one, against " << whole << " of the newest";
  expect_seeks_show_plain_frames(plain, c.targets);
  reset_viewer();
}

// The generated scene of c after 300 definitions of its own.
std::string scene_dir_after_300_definitions(const SeekCase &c) {
  std::string dir = scene_dir(c), boxes;
  for (int k = 0; k < 300; k++)
    boxes += "<def_box name=extra" + std::to_string(k) + " r=1 g=0 b=0 length=1 width=1 height=1/>\n";
  write_file(dir + "/scene.dat", boxes + read_file(dir + "/scene.dat"));
  return dir;
}

// A scene of many definitions, more of them made as it is read (each caption
// is one): an older checkpoint keeps only the definitions the next one lacks,
// not the whole list again. The seeks back, through thinned checkpoints too,
// land on the plain run's frames with the definitions of their time.
TEST(Seek, OlderCheckpointsKeepOnlyTheDefinitionsTheNextOneLacks) {
  const SeekCase c = {"-n 3000 --instances 40", {"-checkpoints"}, 130, {11.0, 0.75, 6.3, 2.0, 9.45, 4.4}};
  // One at every frame, most of them let go later.
  PlainRun plain = play_then_start(c, 0, scene_dir_after_300_definitions);
  run_frames(120);
  ASSERT_GT(checkpoints_kept(), 10u);
  EXPECT_LT(checkpoint_bytes_by_part().rest, checkpoints_kept() * 300 * sizeof(void *))
      << "the 300 definitions are not kept by every one of the " << checkpoints_kept() << " checkpoints";
  expect_seeks_show_plain_frames(plain, c.targets);
  reset_viewer();
}

// A take leaves what it packs as it is, and the drawn frames after it deflate
// it a part a frame, so that no frame pays for all of a take; the frames a
// seek simulates leave it to the drawn ones. A seek back while some of it is
// still as it is lands on the plain run's frames all the same.
TEST(Seek, FramesAfterATakeDeflateWhatItPacked) {
  const SeekCase c = {"-n 3000 --instances 400", {"-checkpoints"}, 60, {2.9, 0.65, 2.0, 1.35}};
  PlainRun plain = play_then_start(c, 0.1);  // a take every few frames, none in the three after one
  auto run_to_a_take = [] {
    for (size_t kept = checkpoints_kept(); checkpoints_kept() == kept;) run_frames(1);
  };
  run_to_a_take();
  run_to_a_take();
  size_t kept = checkpoints_kept();
  ASSERT_EQ(kept, 2u);
  CheckpointBytes at_take = checkpoint_bytes_by_part();
  run_frames(3);
  ASSERT_EQ(checkpoints_kept(), kept) << "no take in the three frames after one";
  CheckpointBytes after = checkpoint_bytes_by_part();
  EXPECT_LT(after.instances + after.queued, (at_take.instances + at_take.queued) * 9 / 10)
      << "the older checkpoint is deflated after its take";
  EXPECT_LT(after.newest, at_take.newest) << "so are the newest's motions";
  run_to_a_take();
  QZ_seek_request = Tnow + 0.2;  // two frames simulated, then one drawn
  run_frames(1);
  ASSERT_EQ(checkpoints_kept(), kept + 1);
  size_t after_seek = checkpoint_bytes();
  run_frames(1);
  EXPECT_LT(checkpoint_bytes(), after_seek) << "the seek's simulated frames left a part to the drawn ones";
  while (Tnow < 3.0) run_to_a_take();
  expect_seeks_show_plain_frames(plain, c.targets);  // the first one right after a take
  reset_viewer();
}

// The pause holds Tnow and the picture; playing on goes on exactly as if
// there had been no pause. A seek while the clock is held by the pause or by
// freezing shows its time, and releasing the clock goes on from there as a
// plain run does.
TEST(Seek, HeldClockShowsItsTimeAndReleasesIntoThePlainRun) {
  const SeekCase scene = {"seek_scene.dat", {"-flt", "2"}, 45, {}};
  PlainRun plain = play(scene_dir(scene), arguments(scene), scene.frames);
  reset_viewer();
  int *holds[] = {&QZ_clock_paused, &freeze_mode};
  for (int *hold : holds) {
    SCOPED_TRACE(hold == &QZ_clock_paused ? "paused" : "frozen");
    start_viewer(scene_dir(scene), arguments(scene));
    run_frames(12);
    *hold = 1;
    if (hold == &QZ_clock_paused) {
      for (int k = 0; k < 3; k++) {
        run_frames(1);
        EXPECT_EQ(Tnow, plain.times[12]);
        EXPECT_TRUE(last_picture() == plain.pictures[12]) << "paused frame " << k;
      }
    }
    QZ_seek_request = 2.5;
    run_frames(1);
    EXPECT_EQ(Tnow, plain.times[25]);
    EXPECT_TRUE(last_picture() == plain.pictures[25]) << "the frame the seek lands on";
    run_frames(3);
    EXPECT_EQ(Tnow, plain.times[25]);
    *hold = 0;
    for (size_t k = 25; k < 29; k++) {  // the held time first, then on
      run_frames(1);
      EXPECT_TRUE(last_picture() == plain.pictures[k]) << "frame " << k << " after the clock was released";
    }
    reset_viewer();
  }
}

// A script that speaks while it is read and while it plays: unknown tags read
// early and late, a rotation of an unknown instance (a warning every frame),
// removals of instances that do not exist, and (at -v 1) scalings.
const char *const talking_script =
    "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=60/><pointat x=0 y=0 z=0/></set_camera>\n"
    "<def_box name=box r=1 g=0 b=0 length=4 width=4 height=4/>\n"
    "<inst_obj name=a kind=box x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n"
    "<bogus1>\n<mo obj=a T1=1 T2=2 x=5 y=0 z=0/>\n"
    "<ro obj=ghost T1=1 T2=1.35 x=0 y=90 z=0/>\n<rmobj name=nobody T1=1.5/>\n"
    "<mo obj=a T1=3 T2=4 x=-5 y=0 z=0/>\n<bogus2>\n<scaleobj name=a T1=3.5 s=2/>\n"
    "<mo obj=a T1=5 T2=6 x=0 y=5 z=0/>\n<bogus3>\n<rmobj name=nobody2 T1=5.5/>\n"
    "<ro obj=ghost2 T1=6 T2=6.3 x=0 y=90 z=0/>\n<scaleobj name=a T1=7 s=1/>\n";

// A stretch played again says nothing; once past the furthest point played,
// every frame says what the same frame of a plain run says. A forward seek
// into new ground says what the frames it passes say. Whether the seek back
// reads the file from 0 or starts from a checkpoint.
TEST(Seek, StretchPlayedBeforeSaysNothingTheSecondTime) {
  auto dir_with_script = [] {
    std::string dir = make_temp_dir();
    write_file(dir + "/talk.dat", talking_script);
    return dir;
  };
  const std::vector<std::string> args = {"-offscreen", "-windowsz_x", "80", "-windowsz_y", "50", "-fixed_period",
                                         "0.1", "-v", "1", "-flt", "0.5", "talk.dat"};
  PlainRun plain = play(dir_with_script(), args, 90);
  std::string everything;
  for (const std::string &out : plain.outputs) everything += out;
  for (const char *said : {"bogus3", "RotateObject", "nobody2", "Scaling to", "Removing file"})
    ASSERT_NE(everything.find(said), std::string::npos) << said << " is said by the plain run:\n" << everything;
  for (int checkpoints : {0, 1}) {
    SCOPED_TRACE(checkpoints ? "from a checkpoint" : "from 0");
    reset_viewer();
    start_viewer(dir_with_script(), args);
    QZ_checkpoints = checkpoints;
    QZ_checkpoint_work_ms = 0;  // one at every frame
    run_frames(40);
    QZ_seek_request = 0.5;
    EXPECT_EQ(output_of(DisplayFunct), "") << "the seek back and the frame it lands on";
    for (size_t k = 6; k < 70; k++)
      EXPECT_EQ(output_of(DisplayFunct), k < 40 ? "" : plain.outputs[k]) << "frame " << k << " at " << Tnow;
    QZ_seek_request = 8.0;
    std::string passed;
    for (size_t k = 70; k <= 80; k++) passed += plain.outputs[k];
    EXPECT_EQ(output_of(DisplayFunct), passed) << "the forward seek from 7 to 8";
  }
}

void press(std::initializer_list<unsigned> keys) {
  output_of([&] {
    for (unsigned k : keys) handle_key_input(k);
  });
}

// What the user set by hand survives a seek back: the camera moved by a key,
// the viewing mode, the rate, identify mode, and a flight switched on by key.
// Until the user moves it, the camera is the script's.
TEST(Seek, WhatTheUserSetByHandStays) {
  const SeekCase scene = {"seek_scene.dat", {"-flt", "2"}, 0, {}};
  start_viewer(scene_dir(scene), arguments(scene));
  run_frames(40);  // the script's camera flight has begun
  QZ_seek_request = 0.5;
  run_frames(1);
  EXPECT_EQ(CameraPosition.cz, 120) << "the script's camera before its flight";
  QZ_seek_request = 4.0;
  run_frames(1);
  press({'1', 39, 'r', 38, 'i'});
  run_frames(2);  // the script's flight moves the camera on from where the key put it
  CameraRecord moved_on = CameraPosition;
  QZ_seek_request = 0.5;
  run_frames(1);
  EXPECT_EQ(CameraPosition.cx, moved_on.cx);
  EXPECT_EQ(CameraPosition.cz, moved_on.cz) << "the camera stays where it was";
  EXPECT_EQ(MoveMode, 10);
  EXPECT_FLOAT_EQ(time_rate, 1.1f);
  EXPECT_EQ(IdentifyObjects, 1);
  press({'s'});
  run_frames(2);
  QZ_seek_request = 0.2;
  run_frames(1);
  EXPECT_EQ(autopan, 1) << "the pan switched on by key";
}

// Without -record the socket's deliveries are kept in a temporary file that
// leaves no name behind: a seek back reads them again, in silence, and what
// the socket sends while the past is shown is read once the live edge is
// reached again.
TEST(Seek, SocketsDeliveriesAreReadAgainFromAnUnnamedRecord) {
  std::string tmp = make_temp_dir();
  const char *tmpdir = getenv("TMPDIR");
  std::string old_tmpdir = tmpdir ? tmpdir : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  int port = free_tcp_port();
  std::atomic<bool> sought{false};
  std::thread client([port, &sought] {
    int fd = connect_to_viewer(port);
    send_text(fd, "<def_box name=sb r=1 g=1 b=1 length=2 width=2 height=2/>\n"
                  "<inst_obj name=before kind=sb x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n<bogus/>\n");
    while (!sought) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    send_text(fd, "<inst_obj name=after kind=sb x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(fd);
  });
  const SeekCase scene = {"animation.dat", {"-soc", std::to_string(port)}, 0, {}};
  start_viewer(scene_dir(scene), arguments(scene));
  if (old_tmpdir.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", old_tmpdir.c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the record has no name";
  for (int k = 0; k < 2000 && !scene_instance_named("before"); k++) run_frames(1);
  run_frames(5);
  QZ_seek_request = 0.5;
  std::string said = output_of(DisplayFunct);
  QZ_seek_request = 0.2;
  said += output_of(DisplayFunct);
  EXPECT_EQ(said, "");
  EXPECT_NE(scene_instance_named("mover"), nullptr) << "the file was read again";
  EXPECT_NE(scene_instance_named("before"), nullptr) << "the socket's record was read again";
  sought = true;
  for (int k = 0; k < 2000 && !scene_instance_named("after"); k++) {
    press({'l'});
    run_frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(scene_instance_named("after"), nullptr) << "the socket was read after the seek";
  client.join();
}

// However far ahead it lies, a forward seek holds no frame for long: it
// simulates a bounded stretch per frame and goes on in the next.
TEST(Seek, FarForwardSeekGoesOnOverSeveralFrames) {
  const SeekCase scene = {"animation.dat", {}, 0, {}};
  start_viewer(scene_dir(scene), arguments(scene));
  QZ_seek_request = 1e6;
  run_frames(1);
  EXPECT_EQ(QZ_seek_request, 1e6) << "the rest is left for the next frames";
  EXPECT_NEAR(Tnow, 1000.1, 0.01) << "10000 frames of 0.1 s simulated, then the frame shown";
  QZ_seek_request = 2.0;
  run_frames(1);
  EXPECT_NEAR(Tnow, 2.1, 1e-6) << "a later request replaces it";
  QZ_seek_request = std::nan("");
  run_frames(1);
  EXPECT_NEAR(Tnow, 2.2, 1e-6) << "a NaN asks for nothing, not for a seek without end";
  EXPECT_LT(QZ_seek_request, 0);
}

// A script file gone by the time a seek back reads it again ends the program
// as any script that cannot be opened does, and says so, quiet or not.
TEST(SeekDeathTest, ScriptGoneBeforeASeekBackIsReported) {
  const SeekCase scene = {"animation.dat", {}, 0, {}};
  EXPECT_EXIT(
      {
        start_viewer(scene_dir(scene), arguments(scene));
        run_frames(10);
        unlink("animation.dat");
        QZ_seek_request = 0.2;
        TO_STDERR(DisplayFunct());
      },
      testing::ExitedWithCode(1), "ERROR: Cannot open animation.dat");
}

// The console follows the flag even when someone else wrote the flag itself:
// setting it again, or clearing it, never leaves the console pointed nowhere.
TEST(Seek, ConsoleComesBackWhateverWroteTheFlag) {
  std::string said = output_of([] {
    QZ_resimulating = 1;  // written directly, the console left as it was
    set_resimulating(0);
    printf("one\n");
    set_resimulating(1);
    printf("unsaid\n");
    QZ_resimulating = 0;
    set_resimulating(1);
    set_resimulating(0);
    printf("two\n");
  });
  EXPECT_EQ(said, "one\ntwo\n");
}

// Seeking in a live session: a seek back rebuilds what the socket delivered
// from its record, the socket goes on being read while the past is shown,
// and "go to live edge" returns to live reading. Every frame is the frame a
// plain run of the session's record draws at the same Tnow.

std::vector<std::string> fixed_run() {
  return {"-offscreen", "-windowsz_x", "160", "-windowsz_y", "100", "-fixed_period", "0.1"};
}

// What the viewer showed: each picture by the Tnow its frame ended at, which
// a seek, unlike the start, does not foretell. Frames of a paused clock, which
// ends where it began, are left out.
using Shown = std::map<double, std::string>;

void frame() { output_of(DisplayFunct); }

void show_frame(Shown &shown) {
  frame();
  if (!QZ_clock_paused) shown[Tnow] = read_file(movie_frame_name(pcount - 1));
}

template <class Done>
void frames_until(Shown &shown, Done done) {
  for (int k = 0; k < 3000 && !done(); k++) {
    show_frame(shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The session's record played as a plain script: its picture at every Tnow shown.
void expect_plain_replay_shows(const std::string &record, const Shown &shown) {
  std::string dir = make_temp_dir();
  write_file(dir + "/session.dat", record);
  std::vector<std::string> args = fixed_run();
  args.push_back("session.dat");
  start_viewer(dir, args);
  double last = shown.rbegin()->first;
  int compared = 0;
  while (Tnow <= last + 1e-9) {
    frame();
    auto it = shown.find(Tnow);
    if (it != shown.end()) {
      EXPECT_TRUE(read_file(movie_frame_name(pcount - 1)) == it->second) << "the frame at " << Tnow;
      compared++;
    }
  }
  EXPECT_EQ(compared, int(shown.size())) << "every frame shown is a frame of the plain run";
}

const char *const session_start =
    "<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=40/><pointat x=0 y=0 z=0/></set_camera>\n"
    "<def_box name=crate length=4 width=4 height=4 r=1 g=0 b=0/>\n"
    "<inst_obj name=c1 kind=crate x=-6 y=0 z=0 xang=0 yang=0 zang=0/>\n"
    "<mo obj=c1 T1=0 T2=3 x=-6 y=6 z=0/>\n";

// The client's moves, each once the test has let it go on.
struct Client {
  int port;
  std::atomic<int> stage{0};
  std::atomic<bool> answered{false};
  std::string answer;
  std::thread thread;

  explicit Client(int p) : port(p) {
    thread = std::thread([this] { run(); });
  }
  ~Client() {
    stage = 3;
    if (thread.joinable()) thread.join();
  }
  void wait_for(int s) {
    while (stage < s) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void run() {
    int fd = connect_to_viewer(port);
    if (fd < 0) return;
    send_text(fd, session_start);
    wait_for(1);  // the viewer shows the past
    send_text(fd, "<inst_obj name=c2 kind=crate x=6 y=0 z=0 xang=0 yang=0 zang=0/>\n<time/>\n");
    answer = read_line(fd);
    answered = true;
    wait_for(2);  // back at the live edge
    send_text(fd, "<inst_obj name=c3 kind=crate x=0 y=-6 z=0 xang=0 yang=0 zang=0/>\n<time/>\n");
    read_line(fd);
    wait_for(3);
    close(fd);
  }
};

// A seek back in a live session rebuilds the socket's shapes and instances;
// what the client sends meanwhile (a shape the socket defined, a time
// request) is kept for the time it arrived at the live edge, the time reply
// tells the time shown, and "go to live edge" reads the socket live again.
TEST(LiveSeek, SeekBackKeepsTheSocketsSceneAndGoesBackToLiveReading) {
  std::string dir = make_temp_dir();
  int port = free_tcp_port();
  Client client(port);
  std::vector<std::string> args = fixed_run();
  for (const char *a : {"-record", "session.dat", "-soc"}) args.push_back(a);
  args.push_back(std::to_string(port));
  start_viewer(dir, args);
  Shown played;
  frames_until(played, [] { return scene_instance_named("c1") != nullptr; });
  for (int k = 0; k < 20; k++) show_frame(played);
  double edge = Tnow;

  Shown shown;
  QZ_seek_request = 0.5;
  show_frame(shown);
  ASSERT_NE(scene_instance_named("c1"), nullptr) << "the socket's instance is back";
  QZ_clock_paused = 1;
  client.stage = 1;
  frames_until(shown, [&] { return client.answered.load(); });
  char reply[64];
  snprintf(reply, sizeof reply, "T= %g\n", Tnow);
  EXPECT_EQ(client.answer, reply) << "the time shown, not the edge's";
  QZ_clock_paused = 0;
  for (int k = 0; k < 5; k++) show_frame(shown);
  EXPECT_EQ(scene_instance_named("c2"), nullptr) << "arrived at the live edge, ahead of the time shown";
  EXPECT_LT(Tnow, edge);

  handle_key_input('l');
  show_frame(shown);
  EXPECT_GT(Tnow, edge) << "the live edge went on while the past was shown";
  EXPECT_NE(scene_instance_named("c2"), nullptr) << "what arrived meanwhile, at the live edge";
  double live = Tnow;
  QZ_seek_request = live + 50;
  show_frame(shown);
  EXPECT_NEAR(Tnow, live + 0.1, 1e-6) << "no seek past the live edge";
  client.stage = 2;
  frames_until(shown, [] { return scene_instance_named("c3") != nullptr; });
  for (int k = 0; k < 3; k++) show_frame(shown);
  client.stage = 3;
  client.thread.join();
  for (int k = 0; k < 3; k++) show_frame(shown);

  std::string record = read_file(dir + "/session.dat");
  reset_viewer();
  expect_plain_replay_shows(record, shown);
}

}  // namespace
