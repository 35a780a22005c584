// The event queue, MotionList, the free list, and the per-instance indexes
// that let removals and replacements avoid walking the lists.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

Event *EventIndexRoot = nullptr;
unsigned long long EventArrivals = 0;

// Whether a comes before b in the queue: by start, a start that is not a
// number after every other one (it is never due, so it must not hold up the
// events queued behind it), equal starts by arrival.
static bool queued_before(const Event *a, const Event *b) {
  if (a->start < b->start) return true;
  if (b->start < a->start) return false;
  bool a_nan = std::isnan(a->start), b_nan = std::isnan(b->start);
  if (a_nan != b_nan) return b_nan;
  return a->arrival < b->arrival;
}

// The treap priority: a mix of the arrival number, so the tree's shape does
// not follow the order in which starts arrive.
static unsigned long long priority(const Event *e) {
  unsigned long long z = e->arrival + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

static Event **link_to(Event *n) {
  if (!n->up) return &EventIndexRoot;
  return n->up->left == n ? &n->up->left : &n->up->right;
}

// n takes its parent's place; the parent becomes n's child. Keeps the order.
static void rotate_up(Event *n) {
  Event *p = n->up;
  *link_to(p) = n;
  if (p->left == n) {
    p->left = n->right;
    if (n->right) n->right->up = p;
    n->right = p;
  } else {
    p->right = n->left;
    if (n->left) n->left->up = p;
    n->left = p;
  }
  n->up = p->up;
  p->up = n;
}

// Enters e in the tree and returns the queued record it goes right behind,
// or null when it becomes the head. Appending in time order needs no search:
// the tail is the tree's last record and has no right subtree.
static Event *index_insert(Event *e) {
  e->arrival = ++EventArrivals;
  Event *after = nullptr, *parent = nullptr, **slot = &EventIndexRoot;
  if (EventTail && !queued_before(e, EventTail)) {
    after = parent = EventTail;
    slot = &EventTail->right;
  } else {
    for (Event *n = EventIndexRoot; n;) {
      parent = n;
      if (queued_before(e, n)) {
        slot = &n->left;
        n = n->left;
      } else {
        after = n;
        slot = &n->right;
        n = n->right;
      }
    }
  }
  *slot = e;
  e->up = parent;
  e->left = e->right = nullptr;
  while (e->up && priority(e->up) < priority(e)) rotate_up(e);
  return after;
}

static void index_erase(Event *e) {
  while (e->left && e->right) rotate_up(priority(e->left) > priority(e->right) ? e->left : e->right);
  Event *child = e->left ? e->left : e->right;
  *link_to(e) = child;
  if (child) child->up = e->up;
  e->left = e->right = e->up = nullptr;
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

static void unindex_obj(Event *e) {
  Event **head = records_head(e);
  if (!head) return;
  if (e->objprev)
    e->objprev->objnext = e->objnext;
  else
    *head = e->objnext;
  if (e->objnext) e->objnext->objprev = e->objprev;
  e->objprev = e->objnext = nullptr;
}

static void index_obj2(Event *e) {
  if (!e->obj2) return;
  Event *&head = current(e->obj2)->as_obj2;
  e->obj2prev = nullptr;
  e->obj2next = head;
  if (head) head->obj2prev = e;
  head = e;
}

static void unindex_obj2(Event *e) {
  if (!e->obj2) return;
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
  Event *after = index_insert(e);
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
  index_obj(e);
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
  index_erase(e);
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
  scene_unlink_instance(i);
  while (current(i)->moving) DequeueMover(i->moving);
  for (Event *e : in_queue_order(current(i)->queued)) UnlinkEvent(e);
}

void drop_obj2_records(ObjectInstance *i) {
  while (Event *e = current(i)->as_obj2) {
    if (e->onlist == OnQueue)
      UnlinkEvent(e);
    else
      DequeueMover(e);
  }
}

void forget_definition(ObjectType *d) {
  while (Event *e = current(d)->queued) {
    unindex_obj(e);
    e->objtype = nullptr;
  }
}

static void free_records(Event *head) {
  while (Event *e = head) {
    head = e->next;
    if (e->onlist == OnQueue && is_name_carrier_kind(e->kind) && e->obj) release_name_carrier(e->obj);
    delete e;
  }
}

void timeline_reset() {
  free_records(EventList);
  free_records(MotionList);
  free_records(EventFreeList);
  EventList = EventTail = EventFreeList = MotionList = nullptr;
  EventIndexRoot = nullptr;
  RunningUnowned = nullptr;
  EventArrivals = 0;
  // The instances and definitions may be gone already (a test's own), so
  // their lists are not cleared here; a new generation disowns them.
  EventGeneration++;
}
