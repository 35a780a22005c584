// Seeking: the scene brought to any simulation time. Back by putting the
// script's state back as it was before the first script was read, reading
// the scene's files (and the socket's record) again from their start and
// simulating frames without drawing them; forward by simulating on from now,
// in a live session up to its live edge. A stretch played before says
// nothing the second time.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "geometry/geometry.h"
#include "image/image.h"
#include "input/socket.h"
#include "input/streams.h"
#include "render/render.h"
#include "scene/scene.h"
#include "script/script.h"
#include "text/text.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

// ======================================================================
// What a seek back returns to
// ======================================================================

// What the setting tags write, and the frame clock a run starts with.
struct ScriptSettings {
  float background[3];
  float origin[3];
  float beam_offset;
  float text_offset[2];
  int pass_of_new_instances;
  float period;
  float rate;
};

// The camera and its automatic flights, which the script and the user both
// move: the script's until the user changes them, the user's from then on.
struct CameraState {
  CameraRecord camera;
  float view_angle;
  int pan, tour, zoom, zoom_phase, close_up;
};

struct StartState {
  int taken;
  ScriptSettings settings;
  CameraState camera;
  DrawingState drawing;  // as no frame has drawn yet
};
StartState start_state;

// The script sources of the command line (and the default script), in the
// order start-up read them; a socket is named by its stream.
struct StartupSource {
  std::string file;
  InputStream *socket;
};
std::vector<StartupSource> startup_sources;

// Every clock step since the scene began, as runs of equal periods.
struct PeriodRun {
  float period;
  long frames;
};
std::vector<PeriodRun> period_log;

// The furthest Tnow at which each stage of a frame ran: in the stretch being
// played now, and in the stretches played before the last seek back.
struct PlayedMarks {
  double motions = -1;
  double realization = -1;
};
PlayedMarks reached_now;
PlayedMarks played_before;

// The past of a live session: the socket, held off filelist, is only
// recorded, and a reader of its record, in the socket's place on filelist,
// brings what it delivered in as the time shown reaches it.
struct LiveSessionPast {
  InputStream *socket = nullptr;  // held while the past is shown; null: live, or no session
  InputStream *record = nullptr;  // the record's reader until it has read the record to its end
  double edge = 0;                // the live session's clock, which plays on meanwhile
};
LiveSessionPast past;
long record_tags_read = 0;  // tags of the socket's record handled so far, live or read again

CameraState camera_at_frame_end;
int frame_end_taken = 0;
int camera_by_hand = 0;     // the user has moved the camera or switched a flight
int socket_note_given = 0;  // the line saying a socket is not read again

// A forward seek simulates at most this many frames in one frame; a seek
// further than that goes on in the next frames, so that no target, however
// far, holds the window.
constexpr int QZ_SEEK_FRAMES_PER_FRAME = 10000;

ScriptSettings current_settings() {
  return {{clrcolor[0], clrcolor[1], clrcolor[2]},
          {QZ_Origin[0], QZ_Origin[1], QZ_Origin[2]},
          beamoffset,
          {QZ_Xoffset, QZ_Yoffset},
          bgnfg_state,
          frame_period,
          frame_rate};
}

void put_back(const ScriptSettings &s) {
  std::copy(s.background, s.background + 3, clrcolor);
  std::copy(s.origin, s.origin + 3, QZ_Origin);
  beamoffset = s.beam_offset;
  QZ_Xoffset = s.text_offset[0];
  QZ_Yoffset = s.text_offset[1];
  bgnfg_state = s.pass_of_new_instances;
  frame_period = s.period;
  frame_rate = s.rate;
}

CameraState current_camera() {
  return {CameraPosition, ViewAngle, autopan, autotour, autozoom, autozoomphase, CloseUpState};
}

void put_back(const CameraState &c) {
  CameraPosition = c.camera;
  CameraPosition.moved = 1;
  CameraLenseChanged = 1;
  ViewAngle = c.view_angle;
  autopan = c.pan;
  autotour = c.tour;
  autozoom = c.zoom;
  autozoomphase = c.zoom_phase;
  CloseUpState = c.close_up;
}

// The moved flag is left out: it only asks for the view to be reloaded.
bool same_camera(const CameraState &a, const CameraState &b) {
  const CameraRecord &p = a.camera, &q = b.camera;
  return p.cx == q.cx && p.cy == q.cy && p.cz == q.cz && p.px == q.px && p.py == q.py && p.pz == q.pz &&
         p.fov == q.fov && p.minZ == q.minZ && p.maxZ == q.maxZ && a.view_angle == b.view_angle &&
         a.pan == b.pan && a.tour == b.tour && a.zoom == b.zoom && a.zoom_phase == b.zoom_phase &&
         a.close_up == b.close_up;
}

// ======================================================================
// Back to the start
// ======================================================================

// Releases the file streams; the sockets, which cannot be read again, are
// handed back to be put on the list again.
std::vector<InputStream *> take_sockets_off_filelist() {
  std::vector<InputStream *> sockets;
  while (InputStream *s = filelist) {
    filelist = s->next;
    s->next = nullptr;
    if (s->kind == QZ_SOCKET)
      sockets.push_back(s);
    else
      release_stream(s);
  }
  return sockets;
}

void forget_the_scene() {
  scene_delete_lists();
  image_delete_textures();
  timeline_reset();  // first: queued events name instances and carriers
  scene_reset();
  geometry_reset();
  text_reset();
  image_reset();
  script_restart();
}

void keep_socket(InputStream *socket) {
  if (!socket_note_given) printf("Seek: only the script files are read again, not what the socket delivered.\n");
  socket_note_given = 1;
  socket->next = filelist;
  filelist = socket;
}

bool on_filelist(const InputStream *stream) {
  for (const InputStream *s = filelist; s; s = s->next)
    if (s == stream) return true;
  return false;
}

// The socket's record, read again in the socket's place; while the client
// is still connected it is read as it grows, and the socket is held. Without
// a record a live socket keeps its place and its past is not read again.
void read_socket_record_again(InputStream *socket, bool live) {
  InputStream *reader = QZrecord_new_reader(live);
  if (!reader) {
    if (live) keep_socket(socket);
    return;
  }
  reader->tags_known = record_tags_read;
  past.record = reader;
  if (live) past.socket = socket;
  read_new_stream(reader);
}

// Start-up's reading again, at Tnow 0, in start-up's order.
void read_startup_sources_again(const std::vector<InputStream *> &sockets) {
  for (const StartupSource &source : startup_sources) {
    if (!source.socket) {
      read_new_stream(new_file_stream(source.file.c_str()));
      continue;
    }
    bool live = source.socket == past.socket ||
                std::find(sockets.begin(), sockets.end(), source.socket) != sockets.end();
    read_socket_record_again(source.socket, live);
  }
}

void restart_scene() {
  std::vector<InputStream *> sockets = take_sockets_off_filelist();
  forget_the_scene();
  put_back(start_state.settings);
  put_back(start_state.camera);
  QZ_set_drawing_state(start_state.drawing);
  Tnow = 0;
  QZ_motions_at_tnow = 0;
  read_startup_sources_again(sockets);
  QZsetBackground();  // as start-up leaves it for the first frame
}

// The clock steps of the run from its start, until the frame that reaches t;
// the first played ones were played up to the checkpoint restored.
void replay_periods(const std::vector<PeriodRun> &periods, double t, long played) {
  for (const PeriodRun &run : periods) {
    long kept = std::min(played, run.frames);
    if (kept > 0) period_log.push_back({run.period, kept});
    played -= kept;
    for (long k = kept; k < run.frames; k++) {
      if (clock_reached(t)) return;
      simulate_frame(run.period, t);
    }
  }
}

// ======================================================================
// Seeks
// ======================================================================

// The frame before this one reaches t already: the seek goes back.
bool earlier_frame_reaches(double t) {
  if (period_log.empty()) return false;
  double previous = Tnow - double(period_log.back().period);
  return previous >= t - 0.01 * double(frame_period);
}

// What the record's reader has handled, or everything written once it has
// gone or while the socket is read live.
void note_record_tags_read() {
  if (past.record && !on_filelist(past.record)) past.record = nullptr;  // read to its end
  long read = past.record ? past.record->tags_done : QZrecord_extent().tags;
  record_tags_read = std::max(record_tags_read, read);
}

// A seek back from the live edge starts the live session's own clock there.
void leave_live_edge() {
  note_record_tags_read();
  if (!past.socket && soclist && on_filelist(soclist) && soclist->active == 1) past.edge = Tnow;
  past.record = nullptr;  // released with the scene's streams
}

void go_back_to(double t) {
  leave_live_edge();
  played_before.motions = std::max(played_before.motions, reached_now.motions);
  played_before.realization = std::max(played_before.realization, reached_now.realization);
  CameraState kept = current_camera();
  float period = frame_period, rate = frame_rate;  // the wall clock's, not the replayed ones
  std::vector<PeriodRun> periods;
  periods.swap(period_log);
  long played = restore_checkpoint_before(t);
  if (played < 0) restart_scene();
  QZ_follow_rewind(played >= 0);
  replay_periods(periods, t, std::max(played, 0L));
  frame_period = period;
  frame_rate = rate;
  if (camera_by_hand) put_back(kept);
}

// The reader has read everything written, and no marker holds it.
bool record_read_up(const InputStream *reader) {
  return !plain_file_has_unread(reader->fp) && Tnow >= reader->resume_at;
}

// The socket takes its reader's place again, with the reading clock and the
// hold the record's tags have given the reader.
void back_to_live_reading() {
  InputStream *socket = past.socket, *reader = past.record;
  InputStream **link = &filelist;
  while (*link != reader) link = &(*link)->next;
  socket->next = reader->next;
  *link = socket;
  socket->readtime = reader->readtime;
  socket->resume_at = reader->resume_at;
  record_tags_read = std::max(record_tags_read, reader->tags_done);
  release_stream(reader);
  past = LiveSessionPast{};
}

// The client has gone: the record is whole, and its reader reads it to its end.
void end_of_live_session() {
  if (past.record) past.record->fp->growing = false;
  discard_stream(past.socket);
  past.socket = nullptr;
}

// A live session cannot be sought past its live edge.
double capped_at_live_edge(double t) {
  if (past.socket) return std::min(t, past.edge);
  if (soclist && soclist->active == 1 && on_filelist(soclist)) return std::min(t, Tnow);
  return t;
}

void go_forward_to(double t) {
  for (int n = 0; n < QZ_SEEK_FRAMES_PER_FRAME && !clock_reached(t); n++) simulate_frame(frame_period, t);
  if (!clock_reached(t)) QZ_seek_request = t;
}

}  // namespace

struct ScriptedState {
  ScriptSettings settings;
  CameraState camera;
  DrawingState drawing;
};

std::shared_ptr<const ScriptedState> scripted_state() {
  return std::make_shared<const ScriptedState>(ScriptedState{current_settings(), current_camera(), QZ_drawing_state()});
}

void put_back_scripted_state(const ScriptedState &s) {
  put_back(s.settings);
  put_back(s.camera);
  QZ_set_drawing_state(s.drawing);
}

long frames_logged() {
  long frames = 0;
  for (const PeriodRun &run : period_log) frames += run.frames;
  return frames;
}

void take_start_state() {
  start_state.taken = 1;
  start_state.settings = current_settings();
  start_state.camera = current_camera();
  start_state.drawing = QZ_drawing_state();
}

void register_startup_script(const char *name) {
  startup_sources.push_back({name, nullptr});
  read_new_stream(new_file_stream(name));
}

void register_startup_socket(InputStream *socket) {
  if (const char *why = QZrecord_open_temporary())
    printf("Warning: Cannot keep the socket's deliveries in a temporary file: %s.\n", why);
  startup_sources.push_back({"", socket});
  read_new_stream(socket);
}

void note_hand_changes() {
  if (frame_end_taken && !same_camera(current_camera(), camera_at_frame_end)) camera_by_hand = 1;
}

void remember_frame_end() {
  camera_at_frame_end = current_camera();
  frame_end_taken = 1;
}

// A viewer not started by QZ_Init (a test's own) has no start to go back to.
bool act_on_seek_request() {
  double t = QZ_seek_request;
  QZ_seek_request = -1;
  if (!(t >= 0)) return false;  // none (a NaN asks for nothing either)
  t = capped_at_live_edge(t);
  QZ_from_time = 0;  // a seek shows its time at once, -from or not
  QZ_checkpoints = 1;  // one seek asks for the next ones to be quick
  if (!earlier_frame_reaches(t))
    go_forward_to(t);
  else if (start_state.taken)
    go_back_to(t);
  return true;
}

void log_frame_period() {
  if (!period_log.empty() && period_log.back().period == frame_period)
    period_log.back().frames++;
  else
    period_log.push_back({frame_period, 1});
}

void quiet_where_played(SeekStage stage) {
  double &reached = stage == SEEK_MOTIONS ? reached_now.motions : reached_now.realization;
  double played = stage == SEEK_MOTIONS ? played_before.motions : played_before.realization;
  reached = std::max(reached, Tnow);
  set_resimulating(Tnow <= played);
}

void follow_live_edge() {
  if (past.record && !on_filelist(past.record)) past.record = nullptr;
  if (!past.socket) return;
  if (clock_reached(past.edge) && record_read_up(past.record)) {
    back_to_live_reading();
    return;
  }
  past.edge = clock_reached(past.edge) ? Tnow : past.edge + double(frame_period);
  QZrecord_waiting_deliveries(past.socket, past.edge, control_from_client);
  if (past.socket->active == 0) end_of_live_session();
  QZ_live_edge = std::max(QZ_live_edge, past.edge);
}

void seek_reset() {
  start_state = StartState{};
  std::vector<StartupSource>().swap(startup_sources);
  std::vector<PeriodRun>().swap(period_log);
  reached_now = PlayedMarks{};
  played_before = PlayedMarks{};
  camera_at_frame_end = CameraState{};
  frame_end_taken = 0;
  camera_by_hand = 0;
  socket_note_given = 0;
  past = LiveSessionPast{};
  record_tags_read = 0;
}
