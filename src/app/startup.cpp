// Start-up: banner, options, movie prompt, window, script sources, clock calibration.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "capture/capture.h"
#include "geometry/geometry.h"
#include "input/socket.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/scene.h"
#include "script/script.h"
#include "view/view.h"

namespace {

// Removes the viewer's own pictures from the working directory, and nothing
// else: the prompt's wording is kept, but "p*" would take the user's files.
// The names are collected first: a directory changed while it is listed may
// have entries skipped.
void remove_old_pictures() {
  DIR *dir = opendir(".");
  if (!dir) return;
  std::vector<std::string> pictures;
  while (const dirent *entry = readdir(dir))
    if (is_picture_name(entry->d_name)) pictures.emplace_back(entry->d_name);
  closedir(dir);
  for (const std::string &name : pictures) unlink(name.c_str());
}

void movie_prompt() {
  printf("Ok to remove p*.jpg, p*.ppm, and p*.gif ? (y/n) ");
  fflush(stdout);
  char answer[100] = "";
  if (scanf("%99s", answer) != 1 || answer[0] != 'y') platform_exit(0);
  remove_old_pictures();
}

void open_video() {
  if (QZ_video_path[0] && !openVideo(QZ_video_path)) {
    printf("ERROR: Cannot open video file '%s'.\n", QZ_video_path);
    platform_exit(1);
  }
}

// Opened before the socket waits for its client, so that a file that cannot
// be written ends the viewer at once.
void open_record() {
  if (!QZ_record_path[0]) return;
  if (const char *why = QZrecord_open(QZ_record_path)) {
    printf("ERROR: Cannot open record file '%s': %s.\n", QZ_record_path, why);
    platform_exit(1);
  }
}

void register_default_script(int port) {
  if (port == 0 && files_read == 0 && ObjectList == nullptr) register_startup_script("geom.dat");
}

// The clock counts whole seconds only, so the change is found by reading it
// between short sleeps; polling it without pause would burn a core.
void wait_for_next_second() {
  DisplayVars &d = displayvars;
  d.start = int(platform_time());
  for (;;) {
    d.now = int(platform_time());
    d.fperiod = d.now - d.start;
    if (d.fperiod != 0) return;
    platform_sleep(10);
  }
}

// Aligns the frame statistics with the start of a wall-clock second. A fixed
// period is never re-estimated from them, so it need not wait for one.
void calibrate_clock() {
  if (QZ_fixed_period <= 0) wait_for_next_second();
  displayvars.start = int(platform_time());
  displayvars.frame_count = 0;
  displayvars.frame_epic = 0;
  MoveMode = 4;
}

void apply_fixed_period() {
  if (QZ_fixed_period > 0) {
    frame_period = QZ_fixed_period;
    frame_rate = 1.0f / (frame_period + 1e-6f);
  }
}

// Window runs wait for the display's refresh where the driver offers it, else
// for the frame cap, so that a still scene costs little; -max_fps 0 leaves
// them unpaced. Headless and fixed-period runs make frames as fast as they can.
void choose_frame_pacing() {
  QZ_frame_cap = 0;
  if (platform_offscreen() || QZ_fixed_period > 0) return;
  bool paced = QZ_max_fps > 0;
  bool synced = platform_set_swap_interval(paced ? 1 : 0);
  if (paced && !synced) QZ_frame_cap = QZ_max_fps;
}

}  // namespace

int QZ_Init(int argc, char **argv) {
  if (QZ_options_video_to_stdout(argc, argv)) videoMoveConsoleToStderr();
  printf("\nQZ3d - V%1.2f\n----------------------------------\n\n", double(QZ_version));
  hash_init(Types_hashtable);
  hash_init(Objects_hashtable);
  int port = QZ_options_first_pass(argc, argv);
  QZ_recording = QZ_gltf_path[0] != 0;  // an export reads the geometry back from the lists
  apply_fixed_period();
  open_video();
  open_record();
  if (makemovie) movie_prompt();
  QZinitWindow(WindowSizeX, WindowSizeY, argc, argv);
  QZinitLighting();
  choose_frame_pacing();
  ViewAngle = 3.14159f;
  QZ_socket_wait_pump = QZ_PumpMessages;  // the window answers while a socket waits for its client
  take_start_state();
  QZ_options_second_pass(argc, argv);
  register_default_script(port);
  QZsetBackground();
  if (snifferrors(300)) printf("OGL Errors on initial read-in.\n");
  showmenu();
  calibrate_clock();
  remember_frame_end();
  return 0;
}
