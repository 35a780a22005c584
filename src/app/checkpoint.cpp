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
// stored. The newest checkpoint's instances and queued records have nothing
// to be kept against; each older one's are differences from the same
// instances and queued records in the next one, which between two
// checkpoints mostly stay as they were or change a few fields, and a run of
// equal ones takes a count. Its list of definitions is the end of the next
// one's, but for the newer ones it lacks. An older checkpoint's bytes
// are deflated too, in the frames after the take that made them, a part a
// frame. Records with nothing to be kept against (new ones, and the moving
// ones, which change at every step) are differences from the record before
// them (of the same kind, for events). Restoring a checkpoint works its way
// back from the nearest newer one whose instances are kept against nothing:
// the newest, or one in every few older ones, so that a seek far back does
// not work through all of them.
//
// A checkpoint is due once some milliseconds of simulation work, as the frame
// driver counts them, have been done since the last one was due, and the one
// before the newest is let go when its neighbours are close enough for the
// work done up to them (see kThinnedSpan), so the older part of a long run
// keeps few of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <zlib.h>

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
  T record{};
  std::memcpy(&record, bytes, sizeof(T));
  return record;
}

// ======================================================================
// Bytes kept deflated
// ======================================================================

// A checkpoint's bytes: as they are, or deflated at zlib's fastest level
// (size: their size inflated, 0 while they are kept as they are). What
// differs between two records is mostly masks and small changes that recur
// from record to record, which deflate to a fraction.
struct Bytes {
  std::string kept;
  size_t size = 0;
};

Bytes as_they_are(std::string plain) { return {std::move(plain), 0}; }

Bytes deflated(const std::string &plain) {
  uLongf room = compressBound(uLong(plain.size()));
  Bytes out{std::string(room, '\0'), plain.size()};
  if (compress2(reinterpret_cast<Bytef *>(out.kept.data()), &room, reinterpret_cast<const Bytef *>(plain.data()),
                uLong(plain.size()), Z_BEST_SPEED) != Z_OK)
    return {plain, 0};  // zlib's room could not be had: they stay as they are
  out.kept.resize(room);
  out.kept.shrink_to_fit();
  return out;
}

std::string inflated(const Bytes &bytes) {
  if (!bytes.size) return bytes.kept;
  std::string plain(bytes.size, '\0');
  uLongf size = uLong(bytes.size);
  if (uncompress(reinterpret_cast<Bytef *>(plain.data()), &size, reinterpret_cast<const Bytef *>(bytes.kept.data()),
                 uLong(bytes.kept.size())) != Z_OK)
    throw std::bad_alloc();  // only zlib's own room can fail it: the bytes are ours
  return plain;
}

// ======================================================================
// Lists kept against the next checkpoint's
// ======================================================================

constexpr long kNoReference = -1;

// A list as bytes: a run of items equal to the ones after the previous
// item's reference, then one that is not: its reference (none, or an item of
// the next checkpoint's list, counted from the one after the previous
// item's) and what pack_one keeps of it; and so on, ending with a run.
// references[k]: the item of next that items[k] is kept against, or kNoReference.
template <class Item, class Same, class PackOne>
std::string pack_against(const std::vector<Item> &items, const std::vector<Item> &next,
                         const std::vector<long> &references, Same same, PackOne pack_one) {
  std::string out;
  long previous = kNoReference;
  size_t run = 0;
  for (size_t k = 0; k < items.size(); k++) {
    long ref = references[k];
    if (ref != kNoReference && ref == previous + 1 && same(items[k], next[size_t(ref)])) {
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
    pack_one(out, k, ref == kNoReference ? nullptr : &next[size_t(ref)]);
  }
  put_count(out, run);
  return out;
}

// Into items, whose room is used again; references, when asked for, gets
// what each one was kept against. unpack_one(in, reference) gives the item
// pack_one kept.
template <class Item, class UnpackOne>
void unpack_against(const Bytes &bytes, size_t count, const std::vector<Item> &next, std::vector<Item> &items,
                    std::vector<long> *references, UnpackOne unpack_one) {
  items.clear();
  if (references) references->assign(count, kNoReference);
  items.reserve(count);
  std::string plain = inflated(bytes);
  const char *in = plain.data();
  long previous = kNoReference;
  for (size_t k = 0; k < count; k++) {
    for (size_t run = get_count(in); run > 0; run--, k++) {
      previous++;
      items.push_back(next[size_t(previous)]);
      if (references) (*references)[k] = previous;
    }
    if (k == count) break;  // the closing run
    size_t code = get_count(in);
    const Item *reference = nullptr;
    if (code) {
      size_t zigzag = code - 1;
      long step = zigzag & 1 ? -long((zigzag + 1) >> 1) : long(zigzag >> 1);
      previous += 1 + step;
      reference = &next[size_t(previous)];
      if (references) (*references)[k] = previous;
    }
    items.push_back(unpack_one(in, reference));
  }
}

// A list kept against nothing.
std::vector<long> no_references(size_t count) { return std::vector<long>(count, kNoReference); }

// ======================================================================
// The instances of a checkpoint
// ======================================================================

// The copy without its instances, which are kept as a list against the next
// checkpoint's: each one that is not in a run as its name (or the
// reference's), its time display values and its record.
struct PackedScene {
  SceneCopy rest;  // instances and originals empty; types, see below
  Bytes bytes;     // deflated but in the newest checkpoint
  size_t count = 0;
  // The definitions (newest first) are rest.types followed by the last
  // types_from_next of the next checkpoint's: definitions are only added at
  // the front of the list until one is released, so an older checkpoint's
  // list is mostly the end of the next one's.
  size_t types_from_next = 0;
  std::vector<const ObjectInstance *> originals;  // the newest checkpoint's only
  // Kept against the next checkpoint's instances, else against nothing: a
  // restore works back from the nearest one that is not.
  bool against_next = false;
};

// The record of an instance kept against nothing is kept against the one
// before it in the list (previous, null for the first): most fields of two
// instances are alike.
const ObjectInstance *record_base(const InstanceCopy *reference, const InstanceCopy *previous) {
  return reference ? &reference->record : previous ? &previous->record : nullptr;
}

void pack_instance(std::string &out, const InstanceCopy &c, const InstanceCopy *reference,
                   const InstanceCopy *previous) {
  if (reference && reference->name == c.name) {
    put_count(out, 0);
  } else {
    put_count(out, c.name.size() + 1);
    out += c.name;
  }
  out.push_back(c.time_display);
  if (c.time_display) pack_record<TimeDisplayValues>(out, c.tdisp, nullptr);
  pack_record(out, c.record, record_base(reference, previous));
}

InstanceCopy unpack_instance(const char *&in, const InstanceCopy *reference, const InstanceCopy *previous) {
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
  c.record = unpack_record(in, record_base(reference, previous));
  return c;
}

bool same_instance(const InstanceCopy &a, const InstanceCopy &b) {
  return a.name == b.name && a.time_display == b.time_display &&
         std::memcmp(&a.tdisp, &b.tdisp, sizeof(TimeDisplayValues)) == 0 &&
         std::memcmp(&a.record, &b.record, sizeof(ObjectInstance)) == 0;
}

std::string pack_instances(const std::vector<InstanceCopy> &instances, const std::vector<InstanceCopy> &next,
                           const std::vector<long> &references) {
  return pack_against(instances, next, references, same_instance,
                      [&](std::string &out, size_t k, const InstanceCopy *reference) {
                        pack_instance(out, instances[k], reference, k ? &instances[k - 1] : nullptr);
                      });
}

void unpack_instances(const PackedScene &packed, const std::vector<InstanceCopy> &next,
                      std::vector<InstanceCopy> &instances, std::vector<long> *references = nullptr) {
  unpack_against(packed.bytes, packed.count, next, instances, references,
                 [&instances](const char *&in, const InstanceCopy *reference) {
                   return unpack_instance(in, reference, instances.empty() ? nullptr : &instances.back());
                 });
}

using Positions = std::unordered_map<const ObjectInstance *, size_t>;

Positions positions_of(const std::vector<const ObjectInstance *> &records) {
  Positions positions(records.size());
  for (size_t k = 0; k < records.size(); k++) positions.emplace(records[k], k);
  return positions;
}

// The newest checkpoint's instances, kept against nothing.
PackedScene pack_newest(SceneCopy copy) {
  PackedScene packed;
  packed.count = copy.instances.size();
  packed.bytes.kept = pack_instances(copy.instances, {}, no_references(packed.count));
  packed.bytes.kept.shrink_to_fit();
  packed.originals = std::move(copy.originals);
  std::vector<InstanceCopy>().swap(copy.instances);  // their room too
  copy.types.shrink_to_fit();
  packed.rest = std::move(copy);
  return packed;
}

// The definitions of a checkpoint whose next one's are next_types.
std::vector<ObjectType *> types_of(const PackedScene &packed, const std::vector<ObjectType *> &next_types) {
  std::vector<ObjectType *> types = packed.rest.types;
  types.insert(types.end(), next_types.end() - long(packed.types_from_next), next_types.end());
  return types;
}

// Keeps of types (the packed checkpoint's, whole) only what differs from the
// end of next_types.
void keep_types_against(PackedScene &packed, std::vector<ObjectType *> types,
                        const std::vector<ObjectType *> &next_types) {
  auto mismatch = std::mismatch(types.rbegin(), types.rend(), next_types.rbegin(), next_types.rend());
  packed.types_from_next = size_t(mismatch.first - types.rbegin());
  types.resize(types.size() - packed.types_from_next);
  types.shrink_to_fit();
  packed.rest.types = std::move(types);
}

// ======================================================================
// The timeline of a checkpoint
// ======================================================================

// Queued records kept as a list against the next checkpoint's (a record
// stays as it is while it waits, and keeps its arrival number), moving ones
// against nothing; a record kept against none of the next checkpoint's is
// kept against the one before it of its own kind, which uses the same
// fields. The instances they name are given as their place among the
// copy's instances counted from its end (which instances joining the scene
// leave alone), in the pointer's room; their links are cleared.
struct PackedTimeline {
  Bytes queued, moving;  // queued: deflated but in the newest checkpoint
  size_t n_queued = 0, n_moving = 0;
  std::string carrier_names;  // each one ended by a NUL, which no name holds
  unsigned long long arrivals = 0;
  // Else the queued records are kept against nothing: few of them wait in
  // the next checkpoint too (they were realized in between), and a restore
  // need not work its way back through the newer ones' queues.
  bool queued_against_next = false;
};

ObjectInstance *as_place(ObjectInstance *i, const Positions &positions) {
  auto found = positions.find(i);
  return found == positions.end() ? i : reinterpret_cast<ObjectInstance *>(positions.size() - found->second);
}

// The records as a checkpoint keeps them.
void as_kept(std::vector<Event> &events, const Positions &positions) {
  for (Event &e : events) {
    if (e.kind != QZ_RemoveDefinitionEvent) e.obj = as_place(e.obj, positions);
    e.obj2 = as_place(e.obj2, positions);
    e.prev = e.next = e.objprev = e.objnext = nullptr;
  }
}

// The last record of each kind so far in a list.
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

bool same_event(const Event &a, const Event &b) { return std::memcmp(&a, &b, sizeof(Event)) == 0; }

std::string pack_events(const std::vector<Event> &events, const std::vector<Event> &next,
                        const std::vector<long> &references) {
  LastOfKind kinds;
  return pack_against(events, next, references, same_event, [&](std::string &out, size_t k, const Event *reference) {
    const Event &e = events[k];
    if (!reference) {
      put_count(out, size_t(unsigned(e.kind)));
      pack_record(out, e, kinds.reference(events, e.kind));
      kinds.note(e.kind, k);
    } else {
      pack_record(out, e, reference);
    }
  });
}

void unpack_events(const Bytes &bytes, size_t count, const std::vector<Event> &next, std::vector<Event> &events) {
  LastOfKind kinds;
  unpack_against(bytes, count, next, events, nullptr, [&](const char *&in, const Event *reference) {
    if (reference) return unpack_record(in, reference);
    auto kind = int(unsigned(get_count(in)));
    Event e = unpack_record(in, kinds.reference(events, kind));
    kinds.note(kind, events.size());
    return e;
  });
}

// What each of events is kept against among next: the record of the same
// arrival, which is the same record if it is still queued.
std::vector<long> queued_references(const std::vector<Event> &events, const std::vector<Event> &next) {
  std::unordered_map<unsigned long long, long> places(next.size());
  for (size_t k = 0; k < next.size(); k++) places.emplace(next[k].arrival, long(k));
  std::vector<long> references(events.size(), kNoReference);
  for (size_t k = 0; k < events.size(); k++) {
    auto found = places.find(events[k].arrival);
    if (found != places.end()) references[k] = found->second;
  }
  return references;
}

// Names in one string, a string's own room each taking more than most names.
std::string joined(const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &name : names) out.append(name).push_back('\0');
  out.shrink_to_fit();
  return out;
}

std::vector<std::string> split(const std::string &joined) {
  std::vector<std::string> names;
  for (size_t at = 0; at < joined.size(); at = joined.find('\0', at) + 1) names.emplace_back(joined.c_str() + at);
  return names;
}

// The newest checkpoint's timeline, its records as kept.
PackedTimeline pack_timeline(TimelineCopy copy) {
  PackedTimeline packed{{pack_events(copy.queued, {}, no_references(copy.queued.size())), 0},
                        as_they_are(pack_events(copy.moving, {}, no_references(copy.moving.size()))),
                        copy.queued.size(),
                        copy.moving.size(),
                        joined(copy.carrier_names),
                        copy.arrivals};
  packed.queued.kept.shrink_to_fit();
  return packed;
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

// A seek back works an older checkpoint's instances back through those kept
// against the next one's, up to the nearest kept against nothing; each step
// costs half a millisecond to a millisecond of a 6000-instance scene, and one
// kept against nothing takes about twice the room of one kept against the next.
constexpr size_t kInstanceChain = 5;

// The copy a new checkpoint is made of, its queued and moving records as kept.
struct NextCopy {
  SceneCopy scene;
  Positions positions;
  TimelineCopy timeline;
};

// The instances and queued records of the newest checkpoint, unpacked, and
// what each instance is to be kept against in the copy that follows it.
struct KeptAgainst {
  std::vector<InstanceCopy> instances;
  std::vector<long> references;
  std::vector<Event> queued;
};

// The checkpoint's queued records kept against next's where most of them
// wait there too, else against nothing.
void keep_queued_against(PackedTimeline &timeline, const std::vector<Event> &queued, const std::vector<Event> &next) {
  std::vector<long> references = queued_references(queued, next);
  size_t found = references.size() - size_t(std::count(references.begin(), references.end(), kNoReference));
  timeline.queued_against_next = 2 * found > references.size();
  if (!timeline.queued_against_next) references = no_references(queued.size());
  timeline.queued = as_they_are(pack_events(queued, next, references));  // deflated later
}

// Unpacked first, as the newest is either kept against next or let go.
KeptAgainst unpacked_newest(const Checkpoint &newest, const NextCopy &next) {
  KeptAgainst kept;
  const PackedScene &scene = newest.scene;
  unpack_instances(scene, {}, kept.instances);
  kept.references.assign(kept.instances.size(), kNoReference);
  for (size_t k = 0; k < kept.instances.size(); k++) {
    auto found = next.positions.find(scene.originals[k]);
    if (found != next.positions.end()) kept.references[k] = long(found->second);
  }
  unpack_events(newest.timeline.queued, newest.timeline.n_queued, {}, kept.queued);
  return kept;
}

// Checkpoints kept against the next one's instances since the newest one
// kept against nothing: each older one's instances are worked back through
// every one of them.
size_t steps_to_instances_kept_whole() {
  size_t steps = 0;
  for (size_t k = checkpoints.size() - 1; k-- > 0 && checkpoints[k].scene.against_next;) steps++;
  return steps;
}

// The newest checkpoint, unpacked as kept, is kept against next from now on,
// its instances against nothing where the chain of those kept against the
// next one's would grow longer than kInstanceChain.
void keep_against(Checkpoint &newest, const KeptAgainst &kept, const NextCopy &next) {
  PackedScene &scene = newest.scene;
  scene.against_next = steps_to_instances_kept_whole() < kInstanceChain;
  scene.bytes = as_they_are(scene.against_next
                                ? pack_instances(kept.instances, next.scene.instances, kept.references)
                                : pack_instances(kept.instances, {}, no_references(kept.instances.size())));
  std::vector<const ObjectInstance *>().swap(scene.originals);
  keep_types_against(scene, std::move(scene.rest.types), next.scene.types);
  keep_queued_against(newest.timeline, kept.queued, next.timeline.queued);
}

// Lets the newest checkpoint go, whose records, unpacked, are kept; the one
// before it is kept against next from now on.
void let_go_of_newest(const KeptAgainst &kept, const NextCopy &next) {
  Checkpoint &earlier = checkpoints[checkpoints.size() - 2];
  if (earlier.scene.against_next) {
    std::vector<InstanceCopy> instances;
    std::vector<long> references;
    unpack_instances(earlier.scene, kept.instances, instances, &references);
    for (long &r : references)
      if (r != kNoReference) r = kept.references[size_t(r)];
    earlier.scene.bytes = as_they_are(pack_instances(instances, next.scene.instances, references));
  }
  keep_types_against(earlier.scene, types_of(earlier.scene, checkpoints.back().scene.rest.types), next.scene.types);
  if (earlier.timeline.queued_against_next) {
    std::vector<Event> queued;
    unpack_events(earlier.timeline.queued, earlier.timeline.n_queued, kept.queued, queued);
    keep_queued_against(earlier.timeline, queued, next.timeline.queued);
  }
  checkpoints.pop_back();
}

bool newest_spared(double work) {
  size_t n = checkpoints.size();
  return n < 2 || work - checkpoints[n - 2].work > kThinnedSpan * work;
}

// The instances of checkpoint k, worked back from the nearest one at or
// after it that keeps them against nothing (the newest does).
std::vector<InstanceCopy> instances_of(size_t k) {
  size_t whole = k;
  while (checkpoints[whole].scene.against_next) whole++;
  std::vector<InstanceCopy> instances, next;
  unpack_instances(checkpoints[whole].scene, {}, instances);
  for (size_t j = whole; j-- > k;) {
    instances.swap(next);
    unpack_instances(checkpoints[j].scene, next, instances);
  }
  return instances;
}

// The definitions of checkpoint k, worked back from the newest one.
std::vector<ObjectType *> definitions_of(size_t k) {
  std::vector<ObjectType *> types = checkpoints.back().scene.rest.types;
  for (size_t j = checkpoints.size() - 1; j-- > k;) types = types_of(checkpoints[j].scene, types);
  return types;
}

// The queued records of checkpoint k, worked back from the nearest one at or
// after it that keeps them against nothing (the newest does).
std::vector<Event> queued_of(size_t k) {
  size_t j = k;
  while (checkpoints[j].timeline.queued_against_next) j++;
  std::vector<Event> queued, next;
  unpack_events(checkpoints[j].timeline.queued, checkpoints[j].timeline.n_queued, {}, queued);
  while (j-- > k) {
    queued.swap(next);
    unpack_events(checkpoints[j].timeline.queued, checkpoints[j].timeline.n_queued, next, queued);
  }
  return queued;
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

// The parts a take leaves as they are, of the checkpoint it kept against the
// new copy and of the new one's motions: deflated one a frame in the drawn
// frames after it, so that no frame pays for all of a take's deflating (the
// frames a seek simulates within one drawn frame leave them to it).
enum class Part { instances, queued, moving };
struct Undeflated {
  size_t checkpoint;
  Part part;
};
std::vector<Undeflated> undeflated;  // in the order they are deflated
int drawn_at_frame_end = 0;          // QZ_frames_drawn at the last frame's end

Bytes &bytes_of(Undeflated u) {
  Checkpoint &c = checkpoints[u.checkpoint];
  return u.part == Part::instances ? c.scene.bytes : u.part == Part::queued ? c.timeline.queued : c.timeline.moving;
}

void deflate_one_part() {
  if (undeflated.empty()) return;
  Bytes &bytes = bytes_of(undeflated.front());
  if (!bytes.size) bytes = deflated(bytes.kept);  // a queue not kept again stays deflated
  undeflated.erase(undeflated.begin());
}

void forget_checkpoints() {
  checkpoints.clear();
  undeflated.clear();
}

// Called only between frames' reading, where no definition is open.
void take_checkpoint() {
  if (qz_defobj_state != 0) return;
  std::optional<std::vector<StreamPlace>> places = stream_places();
  if (!places) return;
  while (!undeflated.empty()) deflate_one_part();  // the places below are about to move
  NextCopy next{scene_copy(), {}, timeline_copy()};
  next.positions = positions_of(next.scene.originals);
  as_kept(next.timeline.queued, next.positions);
  as_kept(next.timeline.moving, next.positions);
  if (!checkpoints.empty()) {
    KeptAgainst kept = unpacked_newest(checkpoints.back(), next);
    if (newest_spared(work_done))
      keep_against(checkpoints.back(), kept, next);
    else
      let_go_of_newest(kept, next);
  }
  checkpoints.push_back({Tnow, frame_period, frames_logged(), work_done, pack_newest(std::move(next.scene)),
                         pack_timeline(std::move(next.timeline)),
                         std::move(*places), builder_state(), reader_state(), text_id, QZimage_list, TextureNumber,
                         qz_lastimage, scripted_state()});
  size_t newest = checkpoints.size() - 1;
  if (newest > 0) undeflated = {{newest - 1, Part::instances}, {newest - 1, Part::queued}};
  undeflated.push_back({newest, Part::moving});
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
// names is the instance's place in the copy counted from its end.
void restore_records(Checkpoint &c, SceneCopy copy, std::vector<Event> queued) {
  std::vector<ObjectInstance *> restored = scene_restore(copy);
  TimelineCopy timeline{std::move(queued), {}, split(c.timeline.carrier_names), c.timeline.arrivals};
  unpack_events(c.timeline.moving, c.timeline.n_moving, {}, timeline.moving);
  timeline_restore(timeline, [&restored](ObjectInstance *place) {
    return restored.at(restored.size() - reinterpret_cast<size_t>(place));
  });
  // The checkpoint is the newest now, and stands for the restored records.
  c.scene = pack_newest(std::move(copy));
  c.scene.originals.assign(restored.begin(), restored.end());
  c.timeline.queued = {pack_events(timeline.queued, {}, no_references(timeline.queued.size())), 0};
  c.timeline.queued_against_next = false;
}

void restore(Checkpoint &c, SceneCopy copy, std::vector<Event> queued) {
  release_file_streams();
  timeline_reset();  // first: queued events name instances
  restore_records(c, std::move(copy), std::move(queued));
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
  if (QZ_frames_drawn != drawn_at_frame_end) deflate_one_part();  // of what the last take left as it is
  drawn_at_frame_end = QZ_frames_drawn;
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
    forget_checkpoints();
    return -1;
  }
  SceneCopy copy = checkpoints[kept - 1].scene.rest;
  copy.types = definitions_of(kept - 1);
  copy.instances = instances_of(kept - 1);
  std::vector<Event> queued = queued_of(kept - 1);
  checkpoints.erase(checkpoints.begin() + long(kept), checkpoints.end());
  // Those let go are gone, and the restored one's records are packed anew as the newest's.
  std::erase_if(undeflated, [kept](Undeflated u) {
    return u.checkpoint >= kept || (u.checkpoint + 1 == kept && u.part != Part::moving);
  });
  Checkpoint &c = checkpoints.back();
  restore(c, std::move(copy), std::move(queued));
  if (!put_streams_back(c.streams)) {
    forget_checkpoints();
    return -1;
  }
  work_done = work_at_attempt = c.work;
  return c.frames;
}

size_t checkpoints_kept() { return checkpoints.size(); }

CheckpointBytes checkpoint_bytes_by_part() {
  auto strings = [](const std::vector<std::string> &v) {
    size_t n = v.capacity() * sizeof(std::string);
    for (const std::string &s : v) n += s.capacity() > 15 ? s.capacity() + 1 : 0;  // beyond the string's own room
    return n;
  };
  CheckpointBytes bytes;
  bytes.rest = checkpoints.capacity() * sizeof(Checkpoint);
  for (const Checkpoint &c : checkpoints) {
    const SceneCopy &rest = c.scene.rest;
    size_t parts[] = {c.scene.bytes.kept.capacity(), c.timeline.queued.kept.capacity(),
                      c.timeline.moving.kept.capacity()};
    bool newest = &c == &checkpoints.back();
    (newest ? bytes.newest : bytes.instances) += parts[0];
    (newest ? bytes.newest : bytes.queued) += parts[1];
    (newest ? bytes.newest : bytes.moving) += parts[2];
    bytes.rest += c.timeline.carrier_names.capacity() + c.scene.originals.capacity() * sizeof(ObjectInstance *) +
                  rest.types.capacity() * sizeof(ObjectType *) + strings(rest.released_instances) +
                  strings(rest.released_types) + c.streams.capacity() * sizeof(StreamPlace);
  }
  return bytes;
}

size_t checkpoint_bytes() {
  CheckpointBytes b = checkpoint_bytes_by_part();
  return b.instances + b.queued + b.moving + b.newest + b.rest;
}

void checkpoint_reset() {
  QZ_checkpoints = 0;
  QZ_checkpoint_work_ms = QZ_CHECKPOINT_WORK_MS;
  std::vector<Checkpoint>().swap(checkpoints);
  std::vector<Undeflated>().swap(undeflated);
  drawn_at_frame_end = 0;
  work_done = work_at_attempt = 0;
}
