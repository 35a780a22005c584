// The event queue, MotionList, the free list, and the per-instance indexes
// that let removals and replacements avoid walking the lists.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "timeline/records.h"

Event *EventList = nullptr;
Event *EventTail = nullptr;
Event *EventFreeList = nullptr;
Motion *MotionList = nullptr;

constexpr int OnNoList = 0, OnQueue = 1, OnMotionList = 2;

// ======================================================================
// Ordered index of the queue
// ======================================================================
// The queued records' keys in queue order, cut into buckets of at most
// kBucketSize entries, with every bucket's first key in a directory. Finding
// a record's place costs two binary searches over memory that lies together
// (reading records only among equal starts), and the entries beside the place
// are the record's list neighbours, so linking it touches no other record.
// Appending in time order needs no search.

unsigned long long EventArrivals = 0;

namespace {

// Queue order as one comparison: the start's bits made to sort as the numbers
// do, a start that is not a number after every other one (it is never due,
// so it must not hold up the events queued behind it), -0 with 0, then the
// arrival number among equal starts.
struct QueueKey {
  uint64_t start;
  unsigned long long arrival;
  auto operator<=>(const QueueKey &) const = default;
};

// The record's arrival number, the rest of its key, is read from the record
// only between equal starts: without it an entry takes two thirds of the room.
struct IndexEntry {
  uint64_t start;  // the key's
  Event *record;
};

constexpr size_t kBucketSize = 256;

struct Bucket {
  size_t begin = 0, end = 0;  // the entries in use; taking the head only advances begin
  IndexEntry entries[kBucketSize];
};

// Double-ended: the head bucket leaves every few hundred realized events, and
// shifting a directory of 10^4 buckets each time would cost more than the events.
std::deque<std::unique_ptr<Bucket>> index_buckets;
std::deque<QueueKey> bucket_firsts;  // index_buckets[b]'s first key

struct Place {
  size_t bucket, at;
};

}  // namespace

static uint64_t start_order(double start) {
  if (std::isnan(start)) return UINT64_MAX;
  if (start == 0) start = 0;
  uint64_t bits = std::bit_cast<uint64_t>(start);
  return bits >> 63 ? ~bits : bits | (1ULL << 63);
}

static QueueKey key_of(const Event *e) { return {start_order(e->start), e->arrival}; }

static bool queued_before(const Event *a, const Event *b) { return key_of(a) < key_of(b); }

static QueueKey key_of(const IndexEntry &x) { return {x.start, x.record->arrival}; }

static bool entry_before(const IndexEntry &x, const QueueKey &k) {
  return x.start != k.start ? x.start < k.start : x.record->arrival < k.arrival;
}

// Where key is or would go: the last bucket whose first key is not after it.
static Place find_place(const QueueKey &key) {
  auto first = std::upper_bound(bucket_firsts.begin(), bucket_firsts.end(), key);
  size_t b = first == bucket_firsts.begin() ? 0 : size_t(first - bucket_firsts.begin()) - 1;
  const Bucket &bucket = *index_buckets[b];
  const IndexEntry *at = std::lower_bound(bucket.entries + bucket.begin, bucket.entries + bucket.end, key,
                                          entry_before);
  return {b, size_t(at - bucket.entries)};
}

static void add_bucket(size_t b) {
  index_buckets.insert(index_buckets.begin() + long(b), std::make_unique_for_overwrite<Bucket>());
  bucket_firsts.insert(bucket_firsts.begin() + long(b), QueueKey{});
}

// Makes room in a full bucket: slides its entries to the front, or moves its
// upper half into a new bucket after it. Returns where place now is.
static Place make_room(Place place) {
  Bucket &full = *index_buckets[place.bucket];
  if (full.begin > 0) {
    std::memmove(full.entries, full.entries + full.begin, (full.end - full.begin) * sizeof(IndexEntry));
    place.at -= full.begin;
    full.end -= full.begin;
    full.begin = 0;
    return place;
  }
  add_bucket(place.bucket + 1);
  Bucket &upper = *index_buckets[place.bucket + 1];
  size_t mid = kBucketSize / 2;
  upper.end = kBucketSize - mid;
  std::memcpy(upper.entries, full.entries + mid, upper.end * sizeof(IndexEntry));
  full.end = mid;
  bucket_firsts[place.bucket + 1] = key_of(upper.entries[0]);
  return place.at > mid ? Place{place.bucket + 1, place.at - mid} : place;
}

static Event *record_before(Place p) {
  const Bucket &b = *index_buckets[p.bucket];
  if (p.at > b.begin) return b.entries[p.at - 1].record;
  if (p.bucket == 0) return nullptr;
  const Bucket &prev = *index_buckets[p.bucket - 1];
  return prev.entries[prev.end - 1].record;
}

static Event *record_after(Place p) {
  const Bucket &b = *index_buckets[p.bucket];
  if (p.at + 1 < b.end) return b.entries[p.at + 1].record;
  if (p.bucket + 1 == index_buckets.size()) return nullptr;
  const Bucket &next = *index_buckets[p.bucket + 1];
  return next.entries[next.begin].record;
}

struct Neighbours {
  Event *before, *after;
};

// Puts x after every entry, in a new bucket when the last one is full.
static void append_entry(const IndexEntry &x) {
  if (index_buckets.empty() || index_buckets.back()->end == kBucketSize) {
    add_bucket(index_buckets.size());
    bucket_firsts.back() = key_of(x);
  }
  Bucket &b = *index_buckets.back();
  b.entries[b.end++] = x;
}

// Enters e in the index and returns the queued records it goes between.
static Neighbours index_insert(Event *e) {
  QueueKey key = key_of(e);
  if (!EventTail || key_of(EventTail) < key) {  // after the tail, or into an empty queue and index
    append_entry({key.start, e});
    return {EventTail, nullptr};
  }
  Place place = find_place(key);
  if (index_buckets[place.bucket]->end == kBucketSize) place = make_room(place);
  Bucket &b = *index_buckets[place.bucket];
  IndexEntry *at = b.entries + place.at;
  if (place.at > b.begin) __builtin_prefetch(at[-1].record, 1);
  if (place.at < b.end) __builtin_prefetch(at->record, 1);
  std::memmove(at + 1, at, (b.end - place.at) * sizeof(IndexEntry));
  *at = {key.start, e};
  b.end++;
  if (place.at == b.begin) bucket_firsts[place.bucket] = key;
  return {record_before(place), record_after(place)};
}

static void index_erase(Event *e) {
  Place place = e == EventList ? Place{0, index_buckets[0]->begin} : find_place(key_of(e));
  Bucket &b = *index_buckets[place.bucket];
  if (place.at == b.begin) {
    b.begin++;
  } else {
    IndexEntry *at = b.entries + place.at;
    std::memmove(at, at + 1, (b.end - place.at - 1) * sizeof(IndexEntry));
    b.end--;
  }
  if (b.begin == b.end) {
    index_buckets.erase(index_buckets.begin() + long(place.bucket));
    bucket_firsts.erase(bucket_firsts.begin() + long(place.bucket));
  } else {
    bucket_firsts[place.bucket] = key_of(b.entries[b.begin]);
  }
}

static void index_clear() {
  index_buckets.clear();
  bucket_firsts.clear();
  EventArrivals = 0;
}

// ======================================================================
// Batches
// ======================================================================
// While a script is read, a record that starts before the queue's tail is
// held back, and the batch joins the queue when the read ends or a record is
// taken off the queue: one sort and one merge in place of a search among
// scattered records for each event. A record after the tail still goes
// straight to the end, so every held-back record belongs before the tail.

static int batch_depth = 0;
// A run grown through realloc (plain entries only): the C allocator moves a large
// block's pages to its new place instead of copying every entry into fresh
// memory, as a vector growing to a whole file's batch would.
template <class T>
struct GrowingRun {
  struct Free {
    void operator()(T *p) const { free(p); }
  };
  std::unique_ptr<T[], Free> data;
  size_t count = 0, room = 0;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T &operator[](size_t i) { return data[i]; }
  T *begin() { return data.get(); }
  T *end() { return data.get() + count; }
  // Room for n entries, their contents undefined.
  void resize_for_overwrite(size_t n) {
    if (n > room) grow_to(n);
    count = n;
  }
  void push_back(const T &x) {
    if (count == room) grow_to(std::max<size_t>(1024, room * 2));
    data[count++] = x;
  }

 private:
  void grow_to(size_t n) {
    void *bigger = realloc(data.get(), n * sizeof(T));
    if (!bigger) throw std::bad_alloc();
    (void)data.release();
    data.reset(static_cast<T *>(bigger));
    room = n;
  }
};
using EntryRun = GrowingRun<IndexEntry>;
// In arrival order until sorted. Only the records are kept: their keys are
// read back from them, which the merge visits anyway, and a whole script held
// back writes a third of the bytes that entries with their keys would.
static GrowingRun<Event *> held_back;
// Whether each held-back record queues after the one held back before it, as
// in a script whose times run in order but for a few that jump ahead (a
// removal a second on, a long motion's end): then no sort is needed.
static bool held_back_in_order = true;
static uint64_t held_back_last_start;  // start_order of the newest held-back record
// Records queued during the batch, in arrival order, that have not joined
// their instance's lists yet (index_obj, index_obj2); see index_awaiting.
static GrowingRun<Event *> awaiting_index;

// Held-back records numbering at least this share of the index's room are
// merged with the whole index, which then costs less than entering them one
// by one.
constexpr size_t kMergeShare = 64;

// Rebuilds the index from its own entries and the sorted held-back ones in one
// merge, and links each held-back record to the records the merge puts beside
// it; two queued records that stay side by side keep their links.
static void merge_held_back() {
  std::deque<std::unique_ptr<Bucket>> old = std::move(index_buckets);
  index_buckets.clear();
  bucket_firsts.clear();
  Event *last = nullptr;
  bool last_held = false;
  auto put = [&](const IndexEntry &x, bool held) {
    append_entry(x);
    if (held || last_held) {
      x.record->prev = last;
      (last ? last->next : EventList) = x.record;
    }
    last = x.record;
    last_held = held;
  };
  // The held-back records lie scattered in queue order: fetching a few ahead
  // lets their cache misses overlap.
  constexpr size_t kAhead = 16;
  size_t h = 0, n = held_back.size();
  QueueKey held_key = key_of(held_back[0]);  // of held_back[h]
  auto put_held = [&] {
    if (h + kAhead < n) __builtin_prefetch(held_back[h + kAhead], 1);
    put({held_key.start, held_back[h]}, true);
    if (++h < n) held_key = key_of(held_back[h]);
  };
  for (std::unique_ptr<Bucket> &bucket : old) {
    for (size_t i = bucket->begin; i < bucket->end; i++) {
      const IndexEntry &x = bucket->entries[i];
      while (h < n && !entry_before(x, held_key)) put_held();  // keys are never equal
      put(x, false);
    }
    bucket.reset();  // the old index is let go as the new one grows
  }
  while (h < n) put_held();
  if (last_held) {
    last->next = nullptr;
    EventTail = last;
  }
}

// ======================================================================
// Per-instance indexes
// ======================================================================

Motion *RunningUnowned = nullptr;
unsigned EventGeneration = 0;

// An instance's or definition's lists as of this generation of the timeline.
template <typename Record>
static Record *current(Record *r) {
  if (r->timeline_generation != EventGeneration) {
    r->timeline_generation = EventGeneration;
    if constexpr (requires { r->moving; })
      r->queued = r->moving = r->as_obj2 = r->running = nullptr;
    else
      r->queued = nullptr;
  }
  return r;
}

// The head of the list of records acting on what e acts on; name carriers
// and camera events act on no indexed record.
static Event **records_head(Event *e) {
  if (is_name_carrier_kind(e->kind)) return nullptr;
  if (e->kind == QZ_RemoveDefinitionEvent) return e->objtype ? &current(e->objtype)->queued : nullptr;
  if (!e->obj) return nullptr;
  return e->onlist == OnQueue ? &current(e->obj)->queued : &current(e->obj)->moving;
}

// Pushes at the head: a motion list's order is MotionList's; the queued
// lists are put in queue order when they are swept.
static void index_obj(Event *e) {
  Event **head = records_head(e);
  if (!head) return;
  e->objprev = nullptr;
  e->objnext = *head;
  if (*head) (*head)->objprev = e;
  *head = e;
}

// Only queued records join these lists.
static void index_obj2(Event *e) {
  if (!e->obj2) return;
  Event *&head = current(e->obj2)->as_obj2;
  e->obj2prev = nullptr;
  e->obj2next = head;
  if (head) head->obj2prev = e;
  head = e;
}

// During a batch a queued record joins its instances' lists only here, when
// the batch settles or a list is needed: when a script names its instances
// in no order, each instance lies anywhere in memory, and a miss there on
// every tag stalls the reader behind it. Entered in one pass, in arrival
// order, with the instances of the records a few ahead fetched meanwhile,
// the misses overlap, and the lists come out as entering each record at
// once makes them. A prefetch never faults, whatever the address.
static void index_awaiting() {
  if (awaiting_index.empty()) return;
  constexpr size_t kAhead = 8;
  size_t n = awaiting_index.size();
  for (size_t k = 0; k < n; k++) {
    if (k + kAhead < n) {
      const Event *ahead = awaiting_index[k + kAhead];
      if (ahead->kind != QZ_RemoveDefinitionEvent) __builtin_prefetch(ahead->obj, 1);
      __builtin_prefetch(ahead->obj2, 1);
    }
    index_obj(awaiting_index[k]);
    index_obj2(awaiting_index[k]);
  }
  awaiting_index = GrowingRun<Event *>{};  // a whole file's batch is not kept for the next
}

static void unindex_obj(Event *e) {
  Event **head = records_head(e);
  if (!head) return;
  if (e->onlist == OnQueue) index_awaiting();
  if (e->objprev)
    e->objprev->objnext = e->objnext;
  else
    *head = e->objnext;
  if (e->objnext) e->objnext->objprev = e->objprev;
  e->objprev = e->objnext = nullptr;
}

static void unindex_obj2(Event *e) {
  if (!e->obj2) return;
  index_awaiting();  // e, or its neighbours on the list, may be waiting
  if (e->obj2prev)
    e->obj2prev->obj2next = e->obj2next;
  else
    current(e->obj2)->as_obj2 = e->obj2next;
  if (e->obj2next) e->obj2next->obj2prev = e->obj2prev;
  e->obj2prev = e->obj2next = nullptr;
}

// At most one motion per replacing kind, so these chains stay short.
static Motion *&running_head(ObjectInstance *obj) { return obj ? current(obj)->running : RunningUnowned; }

static void unindex_running(Motion *m) {
  for (Motion **p = &running_head(m->obj); *p; p = &(*p)->runnext) {
    if (*p == m) {
      *p = m->runnext;
      break;
    }
  }
  m->runnext = nullptr;
}

// ======================================================================
// Records
// ======================================================================

// Records never go back to the heap before a reset, so they are carved from
// large blocks in order: fresh records lie together in memory whatever order
// the queue puts them in, and a reset frees a few blocks instead of every record.
constexpr size_t kRecordsPerBlock = 4096;
// A block's records are made only as they are handed out, so fresh memory is
// written once.
struct alignas(Event) RecordSpace {
  std::byte bytes[sizeof(Event)];
};
// Never destroyed: records still queued at exit keep what they carry
// reachable, as records taken from the heap one by one would.
static auto &record_blocks = *new std::vector<std::unique_ptr<RecordSpace[]>>;
static size_t records_left = 0;  // unused records at the end of the newest block

static Event *new_event() {
  Event *e = EventFreeList;
  if (e) {
    EventFreeList = e->next;
    *e = Event{};
    return e;
  }
  if (records_left == 0) {
    record_blocks.push_back(std::make_unique_for_overwrite<RecordSpace[]>(kRecordsPerBlock));
    records_left = kRecordsPerBlock;
  }
  return new (&record_blocks.back()[kRecordsPerBlock - records_left--]) Event{};
}

void recycle_event(Event *e) {
  unindex_obj2(e);
  e->onlist = OnNoList;
  e->prev = nullptr;
  e->next = EventFreeList;
  EventFreeList = e;
}

ObjectInstance *make_name_carrier(const char *name) {
  ObjectInstance *carrier = new ObjectInstance;
  carrier->name = strdup(name);
  return carrier;
}

void release_name_carrier(ObjectInstance *carrier) {
  free(carrier->name);
  delete carrier;
}

// ======================================================================
// Event queue
// ======================================================================

static void link_queued(Event *e) {
  Neighbours n = index_insert(e);
  e->prev = n.before;
  e->next = n.after;
  if (n.before)
    n.before->next = e;
  else
    EventList = e;
  if (n.after)
    n.after->prev = e;
  else
    EventTail = e;
}

// The held-back records in queue order. They are in arrival order already,
// so a stable sort on the start alone finishes the job: a radix sort, a byte
// at a time, passing over the bytes that every start shares. The records'
// keys are read once, in the order the records were made (and lie in memory).
static size_t start_byte(const IndexEntry &x, int digit) { return (x.start >> (8 * digit)) & 255; }

static void sort_held_back() {
  if (held_back_in_order) return;
  size_t n = held_back.size();
  EntryRun entries, spare;
  entries.resize_for_overwrite(n);
  for (size_t k = 0; k < n; k++) entries[k] = {start_order(held_back[k]->start), held_back[k]};
  size_t counts[8][256] = {};
  for (const IndexEntry &x : entries)
    for (int digit = 0; digit < 8; digit++) counts[digit][start_byte(x, digit)]++;
  spare.resize_for_overwrite(n);
  for (int digit = 0; digit < 8; digit++) {
    size_t *count = counts[digit];
    if (count[start_byte(entries[0], digit)] == n) continue;
    for (size_t b = 0, at = 0; b < 256; b++) at += std::exchange(count[b], at);
    for (const IndexEntry &x : entries) spare[count[start_byte(x, digit)]++] = x;
    std::swap(entries, spare);
  }
  for (size_t k = 0; k < n; k++) held_back[k] = entries[k].record;
}

static void settle_queue() {
  index_awaiting();
  if (held_back.empty()) return;
  sort_held_back();
  if (held_back.size() * kMergeShare >= index_buckets.size() * kBucketSize)
    merge_held_back();
  else
    for (Event *e : held_back) link_queued(e);
  held_back = GrowingRun<Event *>{};  // a whole file's batch is not kept for the next
  held_back_in_order = true;
  held_back_last_start = 0;
}

void begin_queue_batch() { batch_depth++; }

void end_queue_batch() {
  if (--batch_depth == 0) settle_queue();
}

// A later arrival queues before an earlier one only by starting before it.
static void hold_back(Event *e) {
  uint64_t start = start_order(e->start);
  if (!held_back.empty() && start < held_back_last_start) held_back_in_order = false;
  held_back_last_start = start;
  held_back.push_back(e);
}

static void insert_queued(Event *e) {
  e->onlist = OnQueue;
  // Outside a batch the instance's newest queued record gets a back link
  // below; fetching it now overlaps that likely cache miss with the search.
  if (batch_depth == 0)
    if (Event **head = records_head(e); head && *head) __builtin_prefetch(*head, 1);
  e->arrival = ++EventArrivals;
  if (batch_depth > 0 && EventTail && queued_before(e, EventTail))
    hold_back(e);
  else
    link_queued(e);
  if (batch_depth > 0) {
    awaiting_index.push_back(e);
    note_timeline_mark(e->start, e->end);  // read from a script, not made by a frame
  } else {
    index_obj(e);
    index_obj2(e);
  }
}

void EnqueueEvent(double start, double end, void *obj, int kind, float p1, float p2, float p3, float p4,
                  float p5, float p6) {
  Event *e = new_event();
  e->start = start;
  e->end = end;
  e->kind = kind;
  if (kind == QZ_RemoveDefinitionEvent)
    e->objtype = static_cast<ObjectType *>(obj);
  else
    e->obj = static_cast<ObjectInstance *>(obj);
  e->p1 = p1, e->p2 = p2, e->p3 = p3, e->p4 = p4, e->p5 = p5, e->p6 = p6;
  insert_queued(e);
}

void EnqueueBeamEvent(double start, double end, ObjectInstance *obj, ObjectInstance *obj2, int kind, float p1,
                      float p2, float p3, float p4) {
  Event *e = new_event();
  e->start = start;
  e->end = end;
  e->kind = kind;
  e->obj = obj;
  e->obj2 = obj2;
  e->p1 = p1, e->p2 = p2, e->p3 = p3, e->p4 = p4;
  insert_queued(e);
}

void EnqueueBeamXyzEvent(double start, double end, float p4, float p5, float p6, float p7, float p8, float p9,
                         int kind, float p1, float p2, float p3, float p10) {
  Event *e = new_event();
  e->start = start;
  e->end = end;
  e->kind = kind;
  e->p1 = p1, e->p2 = p2, e->p3 = p3;
  e->p4 = p4, e->p5 = p5, e->p6 = p6, e->p7 = p7, e->p8 = p8, e->p9 = p9, e->p10 = p10;
  insert_queued(e);
}

static void unlink_queued(Event *e) {
  settle_queue();
  index_erase(e);  // first: it knows the head without a search while e is still EventList
  if (e->prev)
    e->prev->next = e->next;
  else
    EventList = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    EventTail = e->prev;
  unindex_obj(e);
  e->prev = e->next = nullptr;
}

// Realizing a record touches its instance and unlinks it from the instance's
// next queued record. With many instances both lie far from the record in
// memory; fetching them a few records ahead overlaps those cache misses.
// A prefetch never faults, whatever the address. Always inlined: gcc takes a
// function of prefetches alone for one without effects and drops its calls.
[[gnu::always_inline]] static inline void prefetch_upcoming(const Event *e) {
  constexpr int kAhead = 4;
  for (int k = 0; k < kAhead && e; k++) e = e->next;
  if (!e) return;
  if (e->kind != QZ_RemoveDefinitionEvent && e->obj) {
    const char *instance = reinterpret_cast<const char *>(e->obj);
    __builtin_prefetch(instance, 1);
    __builtin_prefetch(instance + 64, 1);
  }
  __builtin_prefetch(e->objprev, 1);
}

Event *take_queue_head() {
  settle_queue();
  Event *e = EventList;
  unlink_queued(e);
  prefetch_upcoming(EventList);
  return e;
}

void DequeueEvent() { recycle_event(take_queue_head()); }

void UnlinkEvent(Event *e) {
  unlink_queued(e);
  recycle_event(e);
}

// ======================================================================
// MotionList
// ======================================================================

void push_motion(Motion *e) {
  e->prev = nullptr;
  e->next = MotionList;
  if (MotionList) MotionList->prev = e;
  MotionList = e;
  e->onlist = OnMotionList;
  index_obj(e);
  if (replaces_running(e->kind)) {
    e->runnext = running_head(e->obj);
    running_head(e->obj) = e;
  }
}

Motion *running_motion(ObjectInstance *obj, int kind) {
  for (Motion *m = running_head(obj); m; m = m->runnext)
    if (m->kind == kind) return m;
  return nullptr;
}

void DequeueMover(Motion *m) {
  if (m->prev)
    m->prev->next = m->next;
  else
    MotionList = m->next;
  if (m->next) m->next->prev = m->prev;
  unindex_obj(m);
  if (replaces_running(m->kind)) unindex_running(m);
  recycle_event(m);
}

// ======================================================================
// Sweeps
// ======================================================================

// Queued records go back to the free list in queue order, as a walk of the
// whole queue would release them.
static std::vector<Event *> in_queue_order(Event *head) {
  std::vector<Event *> records;
  for (Event *e = head; e; e = e->objnext) records.push_back(e);
  std::sort(records.begin(), records.end(), queued_before);
  return records;
}

void QZ_Destroy_Object_From_TME_Lists(ObjectInstance *i) {
  index_awaiting();
  scene_unlink_instance(i);
  while (current(i)->moving) DequeueMover(i->moving);
  for (Event *e : in_queue_order(current(i)->queued)) UnlinkEvent(e);
}

void drop_obj2_records(ObjectInstance *i) {
  index_awaiting();
  while (Event *e = current(i)->as_obj2) {
    if (e->onlist == OnQueue)
      UnlinkEvent(e);
    else
      DequeueMover(e);
  }
}

void forget_definition(ObjectType *d) {
  index_awaiting();
  while (Event *e = current(d)->queued) {
    unindex_obj(e);
    e->objtype = nullptr;
  }
}

void timeline_reset() {
  free_beamlist();  // its nodes name records about to be released
  // The instances may be gone already, and the new generation disowns their
  // lists anyway: records still waiting to join them are left out.
  awaiting_index = GrowingRun<Event *>{};
  settle_queue();
  for (Event *e = EventList; e; e = e->next)
    if (is_name_carrier_kind(e->kind) && e->obj) release_name_carrier(e->obj);
  record_blocks.clear();
  records_left = 0;
  EventList = EventTail = EventFreeList = MotionList = nullptr;
  index_clear();
  RunningUnowned = nullptr;
  QZ_due_controls.clear();
  // The instances and definitions may be gone already (a test's own), so
  // their lists are not cleared here; a new generation disowns them.
  EventGeneration++;
}

// ======================================================================
// Copies
// ======================================================================

TimelineCopy timeline_copy() {
  TimelineCopy copy;
  for (const Event *e = EventList; e; e = e->next) {
    copy.queued.push_back(*e);
    if (is_name_carrier_kind(e->kind) && e->obj) copy.carrier_names.emplace_back(e->obj->name);
  }
  for (const Motion *m = MotionList; m; m = m->next) copy.moving.push_back(*m);
  copy.arrivals = EventArrivals;
  return copy;
}

// A fresh record with the copy's contents, naming the restored instances.
static Event *restored_record(const Event &copied, const InstanceMap &map) {
  Event *e = new_event();
  *e = copied;
  // The obj2 links and runnext share storage with fields other kinds keep
  // (p7..p12, the arrival number): only what the record really links is cleared.
  e->prev = e->next = e->objprev = e->objnext = nullptr;
  if (copied.obj2) e->obj2prev = e->obj2next = nullptr;
  e->onlist = OnNoList;
  if (copied.kind != QZ_RemoveDefinitionEvent && copied.obj && !is_name_carrier_kind(copied.kind))
    e->obj = map(copied.obj);
  if (copied.obj2) e->obj2 = map(copied.obj2);
  return e;
}

void timeline_restore(const TimelineCopy &copy, const InstanceMap &map) {
  timeline_reset();
  size_t carrier = 0;
  for (const Event &copied : copy.queued) {  // in queue order: each one joins at the tail
    Event *e = restored_record(copied, map);
    if (is_name_carrier_kind(e->kind) && copied.obj)
      e->obj = make_name_carrier(copy.carrier_names[carrier++].c_str());
    e->onlist = OnQueue;
    link_queued(e);
    index_obj(e);
    index_obj2(e);
  }
  for (auto m = copy.moving.rbegin(); m != copy.moving.rend(); ++m) {  // oldest first: each one goes to the head
    Event *e = restored_record(*m, map);
    push_motion(e);
    index_obj2(e);
  }
  EventArrivals = copy.arrivals;
}
