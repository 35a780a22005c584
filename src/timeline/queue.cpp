// The event queue, MotionList, the free list, and the per-instance indexes
// that let removals and replacements avoid walking the lists.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "scene/scene.h"
#include "timeline/records.h"

Event *EventList = nullptr;
Event *EventTail = nullptr;
Event *EventFreeList = nullptr;
Motion *MotionList = nullptr;

constexpr int OnNoList = 0, OnQueue = 1, OnMotionList = 2;

// ======================================================================
// Indexes
// ======================================================================

namespace {

// The records of one referenced record (instance, or definition for removals).
// Each sub-list keeps the order of the list it mirrors, so sweeps release
// records in the same order as a walk of the whole list would.
struct ObjRecords {
  Event *queued_head = nullptr, *queued_tail = nullptr;  // queue order, linked by objprev/objnext
  Event *moving_head = nullptr;                          // MotionList order, same links
  Event *as_obj2 = nullptr;  // queued or moving records naming it as obj2; obj2prev/obj2next
  bool empty() const { return !queued_head && !moving_head && !as_obj2; }
};
std::unordered_map<const void *, ObjRecords> by_obj;

struct MotionKey {
  const void *obj;
  int kind;
  bool operator==(const MotionKey &) const = default;
};
struct MotionKeyHash {
  size_t operator()(const MotionKey &k) const {
    return std::hash<const void *>()(k.obj) * 31 + static_cast<size_t>(k.kind);
  }
};
std::unordered_map<MotionKey, Motion *, MotionKeyHash> running;

}  // namespace

// What a record acts on, for the sweeps; name carriers match no instance.
static const void *obj_key(const Event *e) {
  if (is_name_carrier_kind(e->kind)) return nullptr;
  if (e->kind == QZ_RemoveDefinitionEvent) return e->objtype;
  return e->obj;
}

// Whether e goes ahead of the queued record. A start that is not a number is
// never due, so such records stay behind every other one instead of holding
// up all the events queued after them.
static bool goes_ahead_of(const Event *queued, const Event *e) {
  if (std::isnan(e->start)) return false;
  return std::isnan(queued->start) || queued->start > e->start;
}

static void erase_if_empty(std::unordered_map<const void *, ObjRecords>::iterator it) {
  if (it->second.empty()) by_obj.erase(it);
}

// Tie-break as in the queue: behind every record with the same start.
static void index_queued(Event *e) {
  const void *key = obj_key(e);
  if (!key) return;
  ObjRecords &r = by_obj[key];
  Event *after = r.queued_tail;
  while (after && goes_ahead_of(after, e)) after = after->objprev;
  e->objprev = after;
  e->objnext = after ? after->objnext : r.queued_head;
  if (after)
    after->objnext = e;
  else
    r.queued_head = e;
  if (e->objnext)
    e->objnext->objprev = e;
  else
    r.queued_tail = e;
}

static void index_moving(Event *e) {
  const void *key = obj_key(e);
  if (!key) return;
  ObjRecords &r = by_obj[key];
  e->objprev = nullptr;
  e->objnext = r.moving_head;
  if (r.moving_head) r.moving_head->objprev = e;
  r.moving_head = e;
}

static void unindex_obj(Event *e) {
  const void *key = obj_key(e);
  if (!key) return;
  auto it = by_obj.find(key);
  ObjRecords &r = it->second;
  Event *&head = e->onlist == OnQueue ? r.queued_head : r.moving_head;
  if (e->objprev)
    e->objprev->objnext = e->objnext;
  else
    head = e->objnext;
  if (e->objnext)
    e->objnext->objprev = e->objprev;
  else if (e->onlist == OnQueue)
    r.queued_tail = e->objprev;
  e->objprev = e->objnext = nullptr;
  erase_if_empty(it);
}

static void index_obj2(Event *e) {
  if (!e->obj2) return;
  ObjRecords &r = by_obj[e->obj2];
  e->obj2prev = nullptr;
  e->obj2next = r.as_obj2;
  if (r.as_obj2) r.as_obj2->obj2prev = e;
  r.as_obj2 = e;
}

static void unindex_obj2(Event *e) {
  if (!e->obj2) return;
  auto it = by_obj.find(e->obj2);
  if (e->obj2prev)
    e->obj2prev->obj2next = e->obj2next;
  else
    it->second.as_obj2 = e->obj2next;
  if (e->obj2next) e->obj2next->obj2prev = e->obj2prev;
  e->obj2prev = e->obj2next = nullptr;
  erase_if_empty(it);
}

// ======================================================================
// Records
// ======================================================================

static Event *new_event() {
  Event *e = EventFreeList;
  if (e) {
    EventFreeList = e->next;
    *e = Event{};
  } else {
    e = new Event;
  }
  return e;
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

static void insert_queued(Event *e) {
  Event *after = EventTail;
  while (after && goes_ahead_of(after, e)) after = after->prev;
  e->prev = after;
  e->next = after ? after->next : EventList;
  if (after)
    after->next = e;
  else
    EventList = e;
  if (e->next)
    e->next->prev = e;
  else
    EventTail = e;
  e->onlist = OnQueue;
  index_queued(e);
  index_obj2(e);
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

Event *take_queue_head() {
  Event *e = EventList;
  unlink_queued(e);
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
  index_moving(e);
  if (replaces_running(e->kind)) running[{e->obj, e->kind}] = e;
}

Motion *running_motion(ObjectInstance *obj, int kind) {
  auto it = running.find({obj, kind});
  return it == running.end() ? nullptr : it->second;
}

void DequeueMover(Motion *m) {
  if (m->prev)
    m->prev->next = m->next;
  else
    MotionList = m->next;
  if (m->next) m->next->prev = m->prev;
  unindex_obj(m);
  if (replaces_running(m->kind)) {
    auto it = running.find({m->obj, m->kind});
    if (it != running.end() && it->second == m) running.erase(it);
  }
  recycle_event(m);
}

// ======================================================================
// Sweeps
// ======================================================================

static ObjRecords *records_of(const void *key) {
  auto it = by_obj.find(key);
  return it == by_obj.end() ? nullptr : &it->second;
}

void QZ_Destroy_Object_From_TME_Lists(ObjectInstance *i) {
  scene_unlink_instance(i);
  // Each release may erase the index entry, so look it up afresh every time.
  while (ObjRecords *r = records_of(i)) {
    if (!r->moving_head) break;
    DequeueMover(r->moving_head);
  }
  while (ObjRecords *r = records_of(i)) {
    if (!r->queued_head) break;
    UnlinkEvent(r->queued_head);
  }
}

void drop_obj2_records(ObjectInstance *i) {
  while (ObjRecords *r = records_of(i)) {
    Event *e = r->as_obj2;
    if (!e) break;
    if (e->onlist == OnQueue)
      UnlinkEvent(e);
    else
      DequeueMover(e);
  }
}

void forget_definition(ObjectType *d) {
  while (ObjRecords *r = records_of(d)) {
    Event *e = r->queued_head;
    if (!e) break;
    unindex_obj(e);
    e->objtype = nullptr;
  }
}

void timeline_reset() {
  while (MotionList) DequeueMover(MotionList);
  while (EventList) {
    Event *e = take_queue_head();
    if (is_name_carrier_kind(e->kind) && e->obj) release_name_carrier(e->obj);
    recycle_event(e);
  }
  by_obj.clear();
  running.clear();
  while (Event *e = EventFreeList) {
    EventFreeList = e->next;
    delete e;
  }
}
