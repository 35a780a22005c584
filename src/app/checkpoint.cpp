// Checkpoints: copies of the scene's moment taken as the clock advances, so
// that a seek back starts from the nearest one before its time instead of
// from 0. Each subsystem copies its own records; what cannot be copied (the
// display lists of definitions) is kept alive and what was made since is
// dropped. A moment whose streams hold what no copy covers (a compressed
// file, a socket) gets no checkpoint, and a seek back to before the first
// one reads the files again from 0.
//
// The copies are kept small: every record is kept as bytes, as its
// difference from a reference record, of which only the nonzero bytes are
// stored. The newest checkpoint's instances are differences from nothing;
// each older one's are differences from the same instances in the next one,
// which between two checkpoints mostly change a few fields, if any. Queued
// and moving records are differences from the record before them of the
// same kind. Restoring a checkpoint works its way back from the newest one.
//
// A checkpoint is due once some milliseconds of simulation work have been
// done since the last one was due, and the one before the newest is let go
// when its neighbours are close enough for the work done up to them (see
// kThinnedSpan), so the older part of a long run keeps few of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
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

// ======================================================================
// Records as bytes
// ======================================================================

void put_count(std::string &out, size_t n) {
  for (; n >= 0x80; n >>= 7) out.push_back(char(n | 0x80));
  out.push_back(char(n));
}

size_t get_count(const char *&in) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    auto byte = static_cast<unsigned char>(*in++);
    n |= size_t(byte & 0x7f) << shift;
    if (byte < 0x80) return n;
  }
}

// A record's bytes less a reference's (null: none), as a mask of its
// nonzero 8-byte words, then each such word's mask of nonzero bytes and
// those bytes. Whole records are kept, so that whatever field a record
// gains is kept too.
template <class T>
void pack_record(std::string &out, const T &record, const T *reference) {
  static_assert(std::is_trivially_copyable_v<T>);
  constexpr size_t words = (sizeof(T) + 7) / 8;
  unsigned char bytes[8 * words] = {}, ref[8 * words] = {};
  std::memcpy(bytes, &record, sizeof(T));
  if (reference) std::memcpy(ref, reference, sizeof(T));
  unsigned char packed[(words + 7) / 8 + 9 * words] = {};
  unsigned char *word_mask = packed, *at = packed + (words + 7) / 8;
  for (size_t w = 0; w < words; w++) {
    uint64_t a, b;
    std::memcpy(&a, bytes + 8 * w, 8);
    std::memcpy(&b, ref + 8 * w, 8);
    if (a == b) continue;  // most words of a difference
    word_mask[w / 8] = static_cast<unsigned char>(word_mask[w / 8] | 1u << (w % 8));
    unsigned char *mask = at++;
    for (size_t k = 0; k < 8; k++) {
      auto byte = static_cast<unsigned char>(bytes[8 * w + k] ^ ref[8 * w + k]);
      if (!byte) continue;
      *mask = static_cast<unsigned char>(*mask | 1u << k);
      *at++ = byte;
    }
  }
  out.append(reinterpret_cast<const char *>(packed), size_t(at - packed));
}

template <class T>
T unpack_record(const char *&in, const T *reference) {
  constexpr size_t words = (sizeof(T) + 7) / 8;
  unsigned char bytes[8 * words] = {};
  if (reference) std::memcpy(bytes, reference, sizeof(T));
  const char *word_mask = in;
  in += (words + 7) / 8;
  for (size_t w = 0; w < words; w++) {
    if (!(word_mask[w / 8] & 1 << (w % 8))) continue;
    auto mask = static_cast<unsigned char>(*in++);
    for (size_t k = 0; k < 8; k++)
      if (mask & 1u << k) bytes[8 * w + k] ^= static_cast<unsigned char>(*in++);
  }
  T record;
  std::memcpy(&record, bytes, sizeof(T));
  return record;
}

// ======================================================================
// The instances of a checkpoint
// ======================================================================

// The copy without its instances, which are kept as bytes: a run of
// instances equal to the ones after the previous instance's reference, then
// one that is not: its reference (none, or an instance of the next
// checkpoint, counted from the one after the previous instance's), its name
// (or the reference's), its time display values and its record; and so on,
// ending with a run.
struct PackedScene {
  SceneCopy rest;  // instances and originals empty
  std::string bytes;
  size_t count = 0;
  std::vector<const ObjectInstance *> originals;  // the newest checkpoint's only
};

constexpr long kNoReference = -1;

void pack_instance(std::string &out, const InstanceCopy &c, const InstanceCopy *reference) {
  if (reference && reference->name == c.name) {
    put_count(out, 0);
  } else {
    put_count(out, c.name.size() + 1);
    out += c.name;
  }
  out.push_back(c.time_display);
  if (c.time_display) pack_record<TimeDisplayValues>(out, c.tdisp, nullptr);
  pack_record(out, c.record, reference ? &reference->record : nullptr);
}

InstanceCopy unpack_instance(const char *&in, const InstanceCopy *reference) {
  InstanceCopy c;
  size_t name = get_count(in);
  if (name) {
    c.name.assign(in, name - 1);
    in += name - 1;
  } else {
    c.name = reference->name;
  }
  c.time_display = *in++;
  if (c.time_display) c.tdisp = unpack_record<TimeDisplayValues>(in, nullptr);
  c.record = unpack_record(in, reference ? &reference->record : nullptr);
  return c;
}

bool same_instance(const InstanceCopy &a, const InstanceCopy &b) {
  return a.name == b.name && a.time_display == b.time_display &&
         std::memcmp(&a.tdisp, &b.tdisp, sizeof(TimeDisplayValues)) == 0 &&
         std::memcmp(&a.record, &b.record, sizeof(ObjectInstance)) == 0;
}

// references[k]: the instance of next that instances[k] is kept against, or kNoReference.
std::string pack_instances(const std::vector<InstanceCopy> &instances, const std::vector<InstanceCopy> &next,
                           const std::vector<long> &references) {
  std::string out;
  long previous = kNoReference;
  size_t run = 0;
  for (size_t k = 0; k < instances.size(); k++) {
    long ref = references[k];
    if (ref != kNoReference && ref == previous + 1 && same_instance(instances[k], next[size_t(ref)])) {
      run++;
      previous = ref;
      continue;
    }
    put_count(out, run);
    run = 0;
    // 0: none; else 1 + the step from the previous reference's successor, zigzagged.
    long step = ref - (previous + 1);
    put_count(out, ref == kNoReference ? 0 : 1 + (step >= 0 ? size_t(step) << 1 : (size_t(-step) << 1) - 1));
    if (ref != kNoReference) previous = ref;
    pack_instance(out, instances[k], ref == kNoReference ? nullptr : &next[size_t(ref)]);
  }
  put_count(out, run);
  out.shrink_to_fit();
  return out;
}

// Into instances, whose room is used again; references, when asked for,
// gets what each one was kept against.
void unpack_instances(const PackedScene &packed, const std::vector<InstanceCopy> &next,
                      std::vector<InstanceCopy> &instances, std::vector<long> *references = nullptr) {
  instances.clear();
  if (references) references->assign(packed.count, kNoReference);
  instances.reserve(packed.count);
  const char *in = packed.bytes.data();
  long previous = kNoReference;
  for (size_t k = 0; k < packed.count; k++) {
    for (size_t run = get_count(in); run > 0; run--, k++) {
      previous++;
      instances.push_back(next[size_t(previous)]);
      if (references) (*references)[k] = previous;
    }
    if (k == packed.count) break;  // the closing run
    size_t code = get_count(in);
    const InstanceCopy *reference = nullptr;
    if (code) {
      size_t zigzag = code - 1;
      long step = zigzag & 1 ? -long((zigzag + 1) >> 1) : long(zigzag >> 1);
      previous += 1 + step;
      reference = &next[size_t(previous)];
      if (references) (*references)[k] = previous;
    }
    instances.push_back(unpack_instance(in, reference));
  }
}

std::unordered_map<const ObjectInstance *, size_t> positions_of(const std::vector<const ObjectInstance *> &records) {
  std::unordered_map<const ObjectInstance *, size_t> positions(records.size());
  for (size_t k = 0; k < records.size(); k++) positions.emplace(records[k], k);
  return positions;
}

// The newest checkpoint's instances, kept against nothing.
PackedScene pack_newest(SceneCopy copy) {
  PackedScene packed;
  packed.count = copy.instances.size();
  packed.bytes = pack_instances(copy.instances, {}, std::vector<long>(packed.count, kNoReference));
  packed.originals = std::move(copy.originals);
  std::vector<InstanceCopy>().swap(copy.instances);  // their room too
  copy.types.shrink_to_fit();
  packed.rest = std::move(copy);
  return packed;
}

// ======================================================================
// The timeline of a checkpoint
// ======================================================================

// Queued and moving records, each against the one before it in its list;
// the instances they name are given as 1 + their place among the copy's
// instances, in the pointer's room.
struct PackedTimeline {
  std::string bytes;
  size_t queued = 0, moving = 0;
  std::vector<std::string> carrier_names;
  unsigned long long arrivals = 0;
};

using Positions = std::unordered_map<const ObjectInstance *, size_t>;

ObjectInstance *as_place(ObjectInstance *i, const Positions &positions) {
  auto found = positions.find(i);
  return found == positions.end() ? i : reinterpret_cast<ObjectInstance *>(found->second + 1);
}

// The last record of each kind so far in a list: a record is kept against
// the one before it of its own kind, which uses the same fields.
struct LastOfKind {
  std::vector<std::pair<int, size_t>> last;  // kind, place; a handful of kinds

  const Event *reference(const std::vector<Event> &events, int kind) const {
    for (const auto &[k, place] : last)
      if (k == kind) return &events[place];
    return nullptr;
  }
  void note(int kind, size_t place) {
    for (auto &[k, p] : last)
      if (k == kind) {
        p = place;
        return;
      }
    last.emplace_back(kind, place);
  }
};

void pack_events(std::string &out, std::vector<Event> &events, const Positions &positions) {
  LastOfKind kinds;
  for (size_t k = 0; k < events.size(); k++) {
    Event &e = events[k];
    if (e.kind != QZ_RemoveDefinitionEvent) e.obj = as_place(e.obj, positions);
    e.obj2 = as_place(e.obj2, positions);
    put_count(out, size_t(unsigned(e.kind)));
    pack_record(out, e, kinds.reference(events, e.kind));
    kinds.note(e.kind, k);
  }
}

std::vector<Event> unpack_events(const char *&in, size_t count) {
  std::vector<Event> events;
  events.reserve(count);
  LastOfKind kinds;
  for (size_t k = 0; k < count; k++) {
    auto kind = int(unsigned(get_count(in)));
    events.push_back(unpack_record(in, kinds.reference(events, kind)));
    kinds.note(kind, k);
  }
  return events;
}

PackedTimeline pack_timeline(TimelineCopy copy, const Positions &positions) {
  PackedTimeline packed{{}, copy.queued.size(), copy.moving.size(), std::move(copy.carrier_names), copy.arrivals};
  pack_events(packed.bytes, copy.queued, positions);
  pack_events(packed.bytes, copy.moving, positions);
  packed.bytes.shrink_to_fit();
  packed.carrier_names.shrink_to_fit();
  return packed;
}

TimelineCopy unpack_timeline(const PackedTimeline &packed) {
  TimelineCopy copy;
  const char *in = packed.bytes.data();
  copy.queued = unpack_events(in, packed.queued);
  copy.moving = unpack_events(in, packed.moving);
  copy.carrier_names = packed.carrier_names;
  copy.arrivals = packed.arrivals;
  return copy;
}

// ======================================================================
// Checkpoints
// ======================================================================

struct Checkpoint {
  double tnow;
  float period;
  long frames;  // clock steps played up to it
  double work;  // milliseconds of simulation that reached it, counted from the scene's start
  PackedScene scene;
  PackedTimeline timeline;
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
double work_done = 0;     // the simulation's milliseconds, as Checkpoint::work counts them
double work_at_attempt = 0;  // when a checkpoint was last due

// A seek back from a checkpoint costs about the work done since it, and
// should cost at most a tenth of reading the script from its start: a
// checkpoint between two others is let go once they are at most this share
// of the work from the start apart. So the newer part of a long run keeps
// its checkpoints close, the older part far apart, and their number grows
// with the logarithm of the run's length.
constexpr double kThinnedSpan = 0.08;

// The instances of the newest checkpoint and what each one is kept against
// in the copy that follows it: from now on it is kept that way.
struct KeptAgainst {
  std::vector<InstanceCopy> instances;
  std::vector<long> references;
};

KeptAgainst keep_against(PackedScene &newest, const SceneCopy &next, const Positions &next_positions) {
  KeptAgainst kept;
  unpack_instances(newest, {}, kept.instances);
  kept.references.assign(kept.instances.size(), kNoReference);
  for (size_t k = 0; k < kept.instances.size(); k++) {
    auto found = next_positions.find(newest.originals[k]);
    if (found != next_positions.end()) kept.references[k] = long(found->second);
  }
  newest.bytes = pack_instances(kept.instances, next.instances, kept.references);
  std::vector<const ObjectInstance *>().swap(newest.originals);
  return kept;
}

// Lets the checkpoint before the newest go (its successor is the copy next,
// of which the newest's instances were kept against as in kept); the one
// before it is kept against next from now on.
void let_go_of_second_newest(const KeptAgainst &kept, const SceneCopy &next) {
  PackedScene &earlier = checkpoints[checkpoints.size() - 2].scene;
  std::vector<InstanceCopy> instances;
  std::vector<long> references;
  unpack_instances(earlier, kept.instances, instances, &references);
  for (long &r : references)
    if (r != kNoReference) r = kept.references[size_t(r)];
  earlier.bytes = pack_instances(instances, next.instances, references);
  checkpoints.pop_back();
}

bool second_newest_spared(double work) {
  size_t n = checkpoints.size();
  return n < 2 || work - checkpoints[n - 2].work > kThinnedSpan * work;
}

// The instances of checkpoint k, worked back from the newest one.
std::vector<InstanceCopy> instances_of(size_t k) {
  std::vector<InstanceCopy> instances, next;
  unpack_instances(checkpoints.back().scene, {}, instances);
  for (size_t j = checkpoints.size() - 1; j-- > k;) {
    instances.swap(next);
    unpack_instances(checkpoints[j].scene, next, instances);
  }
  return instances;
}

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
  SceneCopy scene = scene_copy();
  Positions positions = positions_of(scene.originals);
  if (!checkpoints.empty()) {
    KeptAgainst kept = keep_against(checkpoints.back().scene, scene, positions);
    if (!second_newest_spared(work_done)) let_go_of_second_newest(kept, scene);
  }
  PackedTimeline timeline = pack_timeline(timeline_copy(), positions);
  checkpoints.push_back({Tnow, frame_period, frames_logged(), work_done, pack_newest(std::move(scene)), std::move(timeline),
                         std::move(*places), builder_state(), reader_state(), text_id, QZimage_list, TextureNumber,
                         qz_lastimage, scripted_state()});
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

// The records the copied ones are in the restored scene: the place an event
// names is 1 + the instance's place in the copy.
void restore_records(Checkpoint &c, SceneCopy copy) {
  std::vector<ObjectInstance *> restored = scene_restore(copy);
  timeline_restore(unpack_timeline(c.timeline),
                   [&restored](ObjectInstance *place) { return restored.at(reinterpret_cast<size_t>(place) - 1); });
  // The checkpoint is the newest now, and stands for the restored records.
  c.scene = pack_newest(std::move(copy));
  c.scene.originals.assign(restored.begin(), restored.end());
}

void restore(Checkpoint &c, SceneCopy copy) {
  release_file_streams();
  timeline_reset();  // first: queued events name instances
  restore_records(c, std::move(copy));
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
  work_done += work_ms;
  if (work_done - work_at_attempt < QZ_checkpoint_work_ms || freeze_mode || QZ_clock_paused) return;
  if (!checkpoints.empty() && checkpoints.back().tnow >= Tnow) return;
  work_at_attempt = work_done;
  take_checkpoint();
}

long restore_checkpoint_before(double t) {
  size_t kept = checkpoints.size();
  while (kept > 0 && reached_before(checkpoints[kept - 1], t)) kept--;
  work_done = work_at_attempt = 0;  // the scene read from 0, unless a checkpoint says otherwise
  // A definition released since took its list with it: such a seek, or one
  // whose streams cannot be opened at their places again, reads from 0.
  if (kept == 0 || !scene_copy_restorable(checkpoints[kept - 1].scene.rest)) {
    checkpoints.clear();
    return -1;
  }
  SceneCopy copy = checkpoints[kept - 1].scene.rest;
  copy.instances = instances_of(kept - 1);
  checkpoints.erase(checkpoints.begin() + long(kept), checkpoints.end());
  Checkpoint &c = checkpoints.back();
  restore(c, std::move(copy));
  if (!put_streams_back(c.streams)) {
    checkpoints.clear();
    return -1;
  }
  work_done = work_at_attempt = c.work;
  return c.frames;
}

size_t checkpoints_kept() { return checkpoints.size(); }

size_t checkpoint_bytes() {
  auto strings = [](const std::vector<std::string> &v) {
    size_t n = v.capacity() * sizeof(std::string);
    for (const std::string &s : v) n += s.capacity() > 15 ? s.capacity() + 1 : 0;  // beyond the string's own room
    return n;
  };
  size_t bytes = checkpoints.capacity() * sizeof(Checkpoint);
  for (const Checkpoint &c : checkpoints) {
    const SceneCopy &rest = c.scene.rest;
    bytes += c.scene.bytes.capacity() + c.timeline.bytes.capacity() + strings(c.timeline.carrier_names) +
             c.scene.originals.capacity() * sizeof(ObjectInstance *) + rest.types.capacity() * sizeof(ObjectType *) +
             strings(rest.released_instances) + strings(rest.released_types) +
             c.streams.capacity() * sizeof(StreamPlace);
  }
  return bytes;
}

void checkpoint_reset() {
  QZ_checkpoints = 0;
  QZ_checkpoint_work_ms = QZ_CHECKPOINT_WORK_MS;
  std::vector<Checkpoint>().swap(checkpoints);
  work_done = work_at_attempt = 0;
}
