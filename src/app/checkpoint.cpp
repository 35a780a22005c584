// Checkpoints: copies of the scene's moment taken as the clock advances, so
// that a seek back starts from the nearest one before its time instead of
// from 0. Each subsystem copies its own records; what cannot be copied (the
// display lists of definitions) is kept alive and what was made since is
// dropped. A moment whose streams hold what no copy covers (a compressed
// file, a socket) gets no checkpoint, and a seek back to before the first
// one reads the files again from 0.
#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "image/image.h"
#include "input/streams.h"
#include "render/render.h"
#include "scene/scene.h"
#include "script/script.h"
#include "text/text.h"
#include "timeline/timeline.h"
#include "view/view.h"

int QZ_checkpoints = 0;
double QZ_checkpoint_work_ms = QZ_CHECKPOINT_WORK_MS;

namespace {

struct Checkpoint {
  double tnow;
  float period;
  long frames;  // clock steps played up to it
  SceneCopy scene;
  TimelineCopy timeline;
  std::vector<StreamPlace> streams;  // filelist's order
  BuilderState builder;
  ReaderState reader;
  int text_id;
  Image *pictures;  // the head of the loaded pictures
  int pictures_loaded;
  Image *last_picture;
  std::shared_ptr<const ScriptedState> scripted;
};
std::vector<Checkpoint> checkpoints;  // in clock order
double work_since_checkpoint = 0;

std::optional<std::vector<StreamPlace>> stream_places() {
  if (soclist) return std::nullopt;
  std::vector<StreamPlace> places;
  for (const InputStream *s = filelist; s; s = s->next) {
    std::optional<StreamPlace> place = stream_place(s);
    if (!place) return std::nullopt;
    places.push_back(*place);
  }
  return places;
}

// Called only between frames' reading, where no definition is open.
void take_checkpoint() {
  if (qz_defobj_state != 0) return;
  std::optional<std::vector<StreamPlace>> places = stream_places();
  if (!places) return;
  checkpoints.push_back({Tnow, frame_period, frames_logged(), scene_copy(), timeline_copy(), std::move(*places),
                         builder_state(), reader_state(), text_id, QZimage_list, TextureNumber, qz_lastimage,
                         scripted_state()});
}

bool reached_before(const Checkpoint &c, double t) { return c.tnow >= t - 0.01 * double(c.period); }

void release_file_streams() {
  while (InputStream *s = filelist) {
    filelist = s->next;
    release_stream(s);
  }
}

// The streams at their places, in the checkpoint's order.
bool put_streams_back(const std::vector<StreamPlace> &places) {
  InputStream **link = &filelist;
  for (const StreamPlace &place : places) {
    InputStream *s = stream_at_place(place);
    if (!s) return false;
    refresh_read_mark(s);
    *link = s;
    link = &s->next;
  }
  return true;
}

// Their lists show what they showed at the copy; each one's refresh, queued
// as ever, holds its style.
void reshow_time_displays() {
  for (const Event *e = EventList; e; e = e->next)
    if (e->kind == QZ_TimeDisplayEvent && e->obj) QZ_Reshow_Time_Display(e->obj, e->p1, e->p2, e->p3, e->p4, e->p5, e->p6);
}

void restore(const Checkpoint &c) {
  release_file_streams();
  timeline_reset();  // first: queued events name instances
  std::vector<ObjectInstance *> restored = scene_restore(c.scene);
  std::unordered_map<const ObjectInstance *, ObjectInstance *> map;
  for (size_t k = 0; k < restored.size(); k++) map[c.scene.originals[k]] = restored[k];
  timeline_restore(c.timeline, [&map](ObjectInstance *i) { return map.at(i); });
  reshow_time_displays();
  set_builder_state(c.builder);
  set_reader_state(c.reader);
  text_id = c.text_id;
  image_keep_up_to(c.pictures, c.pictures_loaded);
  qz_lastimage = c.last_picture;
  put_back_scripted_state(*c.scripted);
  Tnow = c.tnow;
  frame_period = c.period;
  QZ_motions_at_tnow = 0;
  QZsetBackground();  // as the scene pass of its frame left it
}

}  // namespace

void checkpoint_frame_end(double work_ms) {
  if (!QZ_checkpoints) return;
  work_since_checkpoint += work_ms;
  if (work_since_checkpoint < QZ_checkpoint_work_ms || freeze_mode || QZ_clock_paused) return;
  if (!checkpoints.empty() && checkpoints.back().tnow >= Tnow) return;
  work_since_checkpoint = 0;
  take_checkpoint();
}

long restore_checkpoint_before(double t) {
  while (!checkpoints.empty() && reached_before(checkpoints.back(), t)) checkpoints.pop_back();
  work_since_checkpoint = 0;
  if (checkpoints.empty()) return -1;
  const Checkpoint &c = checkpoints.back();
  // A definition released since took its list with it: such a seek, or one
  // whose streams cannot be opened at their places again, reads from 0.
  if (!scene_copy_restorable(c.scene)) {
    checkpoints.clear();
    return -1;
  }
  restore(c);
  if (!put_streams_back(c.streams)) {
    checkpoints.clear();
    return -1;
  }
  return c.frames;
}

void checkpoint_reset() {
  QZ_checkpoints = 0;
  QZ_checkpoint_work_ms = QZ_CHECKPOINT_WORK_MS;
  std::vector<Checkpoint>().swap(checkpoints);
  work_since_checkpoint = 0;
}
