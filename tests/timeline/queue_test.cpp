#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "scene_frames.h"

// Start times in queue order, checking the backward links and EventTail on the way.
static std::vector<double> queue_starts() {
  std::vector<double> starts;
  Event *prev = nullptr;
  for (Event *e = EventList; e; prev = e, e = e->next) {
    EXPECT_EQ(e->prev, prev);
    starts.push_back(e->start);
  }
  EXPECT_EQ(EventTail, prev);
  return starts;
}

// The tags down one of the per-instance lists, newest first, checking the
// backward links.
static std::vector<float> list_tags(Event *head, Event *Event::*next, Event *Event::*back) {
  std::vector<float> tags;
  Event *prev = nullptr;
  for (Event *e = head; e; prev = e, e = e->*next) {
    EXPECT_EQ(e->*back, prev);
    tags.push_back(e->p1);
  }
  return tags;
}

// The queued records of an instance.
static std::vector<float> instance_tags(const ObjectInstance &o) {
  return list_tags(o.queued, &Event::objnext, &Event::objprev);
}

static void enqueue_at(double start, float tag) {
  EnqueueEvent(start, start, nullptr, QZ_CamMoveEvent, tag, 0, 0, 0, 0, 0);
}

TEST(EventQueue, SortsByStartAndKeepsEnqueueOrderAmongEqualStarts) {
  struct Case {
    std::vector<double> starts;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{5, 5, 5}, {5, 5, 5}},
      {{3, 1, 2}, {1, 2, 3}},
      {{3, 4, 0.5}, {0.5, 3, 4}},            // earlier than all: new head
      {{2, 2, 1, 2, 3, 1}, {1, 1, 2, 2, 2, 3}},
  };
  for (const Case &c : cases) {
    for (size_t k = 0; k < c.starts.size(); k++) enqueue_at(c.starts[k], static_cast<float>(k));
    EXPECT_EQ(queue_starts(), c.expected);
    // Among equal starts the earlier enqueued leaves first.
    for (Event *e = EventList; e && e->next; e = e->next) {
      if (e->start == e->next->start) {
        EXPECT_LT(e->p1, e->next->p1);
      }
    }
    while (EventList) DequeueEvent();
  }
}

TEST(EventQueue, EmptiesCompletelyAndStartsAfresh) {
  enqueue_at(1, 0);
  enqueue_at(2, 1);
  DequeueEvent();
  EXPECT_EQ(EventList, EventTail);
  EXPECT_EQ(EventList->prev, nullptr);
  DequeueEvent();
  EXPECT_EQ(EventList, nullptr);
  EXPECT_EQ(EventTail, nullptr);
  enqueue_at(7, 0);
  EXPECT_EQ(queue_starts(), std::vector<double>{7});
}

TEST(EventQueue, ReturnedRecordIsNextHandedOutAndComesBackClean) {
  ObjectInstance a, b;
  EnqueueBeamEvent(1, 2, &a, &b, QZ_BeamEvent, 1, 1, 1, 0);
  Event *first = EventList;
  first->started = 1;
  first->p12 = 9;
  DequeueEvent();
  EXPECT_EQ(EventFreeList, first);

  EnqueueEvent(3, 4, &a, QZ_MoveEvent, 1, 2, 3, 0, 0, 0);
  EXPECT_EQ(EventList, first);
  EXPECT_EQ(EventFreeList, nullptr);
  EXPECT_EQ(first->started, 0);
  EXPECT_EQ(first->obj2, nullptr);
  EXPECT_EQ(first->p12, 0);
  EXPECT_EQ(first->obj, &a);
  EXPECT_EQ(first->kind, QZ_MoveEvent);
}

TEST(EventQueue, UnlinkFromAnyPositionKeepsBothEnds) {
  for (int victim = 0; victim < 3; victim++) {
    for (int k = 0; k < 3; k++) enqueue_at(k, static_cast<float>(k));
    Event *e = queue_records()[victim];
    UnlinkEvent(e);
    EXPECT_EQ(EventFreeList, e);
    std::vector<double> expected;
    for (int k = 0; k < 3; k++)
      if (k != victim) expected.push_back(k);
    EXPECT_EQ(queue_starts(), expected) << "victim " << victim;
    while (EventList) DequeueEvent();
  }
}

TEST(EventQueue, EnqueueFormsFillTheirFields) {
  ObjectInstance a, b;
  EnqueueBeamXyzEvent(1, 2, 4, 5, 6, 7, 8, 9, QZ_DrawLineEvent, 1, 2, 3, 10);
  Event *e = EventList;
  const float got[] = {e->p1, e->p2, e->p3, e->p4, e->p5, e->p6, e->p7, e->p8, e->p9, e->p10};
  for (int k = 0; k < 10; k++) EXPECT_EQ(got[k], k + 1);
  EXPECT_EQ(e->obj, nullptr);
  EXPECT_EQ(e->obj2, nullptr);
  EXPECT_EQ(e->kind, QZ_DrawLineEvent);

  EnqueueBeamEvent(3, 4, &a, &b, QZ_ConeBeamEvent, 1, 2, 3, 4);
  EXPECT_EQ(EventTail->obj, &a);
  EXPECT_EQ(EventTail->obj2, &b);
  EXPECT_EQ(EventTail->p4, 4);
  EXPECT_EQ(EventTail->end, 4);
}

// A start that is not a number (a script time of "nan") is never due; it must
// not hold up the events queued after it.
TEST(EventQueue, StartThatIsNotANumberStaysBehindAndBlocksNothing) {
  ObjectInstance a;
  const double nan = std::nan("");
  const double starts[] = {1, nan, 2, nan, 0.5};
  for (int k = 0; k < 5; k++) EnqueueEvent(starts[k], starts[k] + 1, &a, QZ_RotateEvent, float(k), 0, 0, 0, 0, 0);
  std::vector<float> order;
  for (Event *e : queue_records()) order.push_back(e->p1);
  EXPECT_EQ(order, (std::vector<float>{4, 0, 2, 1, 3}));
  EXPECT_EQ(EventTail->p1, 3);

  Tnow = 10;
  realize_due();
  ASSERT_EQ(queue_records().size(), 2u);
  EXPECT_TRUE(std::isnan(EventList->start));
  QZ_Destroy_Object_From_TME_Lists(&a);  // the per-instance records follow the same order
  EXPECT_EQ(EventList, nullptr);
  EXPECT_EQ(EventTail, nullptr);
}

// The plain walk from the tail that the queue's order is defined by: a new
// record goes behind the last one that does not start later, a start that is
// not a number behind everything.
struct TailWalkModel {
  struct Entry {
    double start;
    float tag;
    ObjectInstance *obj;
  };
  std::vector<Entry> order;
  void insert(const Entry &n) {
    size_t at = order.size();
    while (at > 0 && !std::isnan(n.start) && (std::isnan(order[at - 1].start) || order[at - 1].start > n.start)) at--;
    order.insert(order.begin() + static_cast<long>(at), n);
  }
  std::vector<float> tags() const {
    std::vector<float> v;
    for (const Entry &n : order) v.push_back(n.tag);
    return v;
  }
};

static std::vector<float> queue_tags() {
  std::vector<float> v;
  for (Event *e : queue_records()) v.push_back(e->p1);
  return v;
}

// Random tables of few distinct starts (many ties, some not a number), mixed
// with removals of the head, of records from the middle and of whole
// instances, against the tail walk.
TEST(EventQueue, OrderMatchesTheTailWalkOnRandomTables) {
  static ObjectInstance owners[3];
  const double nan = std::nan("");
  const double starts[] = {0, 1, 1.5, 2, 3, nan, -1};
  for (unsigned seed = 1; seed <= 20; seed++) {
    std::mt19937 rng(seed);
    TailWalkModel model;
    float tag = 0;
    for (int step = 0; step < 400; step++) {
      unsigned roll = rng() % 20;
      if (roll < 14 || model.order.empty()) {
        TailWalkModel::Entry n{starts[rng() % 7], tag++, &owners[rng() % 3]};
        EnqueueEvent(n.start, n.start, n.obj, QZ_MoveEvent, n.tag, 0, 0, 0, 0, 0);
        model.insert(n);
      } else if (roll < 17) {
        DequeueEvent();
        model.order.erase(model.order.begin());
      } else if (roll < 19) {
        size_t victim = rng() % model.order.size();
        UnlinkEvent(queue_records()[victim]);
        model.order.erase(model.order.begin() + static_cast<long>(victim));
      } else {
        ObjectInstance *gone = &owners[rng() % 3];
        std::vector<float> released;  // in queue order, so the last one heads the free list
        for (const auto &n : model.order)
          if (n.obj == gone) released.push_back(n.tag);
        std::erase_if(model.order, [&](const TailWalkModel::Entry &n) { return n.obj == gone; });
        QZ_Destroy_Object_From_TME_Lists(gone);
        std::vector<float> freed;
        for (Event *e = EventFreeList; e && freed.size() < released.size(); e = e->next) freed.insert(freed.begin(), e->p1);
        EXPECT_EQ(freed, released) << "seed " << seed << " step " << step;
      }
      ASSERT_EQ(queue_tags(), model.tags()) << "seed " << seed << " step " << step;
      queue_starts();  // the links both ways and EventTail
    }
    while (EventList) DequeueEvent();
  }
}

// Thousands of records, so that the index's buckets fill, split, empty from
// the head and from the middle; the starts include both zeros and both
// infinities beside many ties.
TEST(EventQueue, OrderMatchesTheTailWalkAtVolume) {
  const double nan = std::nan(""), inf = INFINITY;
  const double specials[] = {0.0, -0.0, inf, -inf, nan};
  std::mt19937 rng(7);
  TailWalkModel model;
  float tag = 0;
  for (int step = 0; step < 6000; step++) {
    unsigned roll = rng() % 10;
    if (roll < 7 || model.order.empty()) {
      double start = rng() % 8 == 0 ? specials[rng() % 5] : double(rng() % 500) / 4;
      EnqueueEvent(start, start, nullptr, QZ_MoveEvent, tag, 0, 0, 0, 0, 0);
      model.insert({start, tag++, nullptr});
    } else if (roll < 9) {
      DequeueEvent();
      model.order.erase(model.order.begin());
    } else {
      size_t victim = rng() % model.order.size();
      std::vector<Event *> records = queue_records();
      UnlinkEvent(records[victim]);
      model.order.erase(model.order.begin() + static_cast<long>(victim));
    }
    if (step % 50 == 0 || step > 5950) {
      ASSERT_EQ(queue_tags(), model.tags()) << "step " << step;
      queue_starts();  // checks the back links and the tail
    }
  }
}

// Events enqueued during a batch (a script being read) join the queue when
// it ends, in the order the tail walk gives: into an empty queue and into
// ones already holding records (the merge of the whole index and the entry
// one by one), with a record taken off part-way and a nested batch; the
// starts at random or rising but for every 50th, which jumps ahead (all
// held back after the first jump come in order, and ties with the jumps).
TEST(EventQueue, BatchedEventsJoinInTheTailWalkOrder) {
  static ObjectInstance owners[3];
  const double nan = std::nan("");
  const double starts[] = {0, 1, 1.5, 2, 3, nan, -1, -0.0, INFINITY};
  const struct {
    int queued, batched;
    bool take_one_midway, rising;
  } cases[] = {{0, 3000, false, false},  {3000, 300, true, false}, {5000, 20, false, false},
               {200, 2000, true, false}, {0, 3000, false, true},   {300, 2000, true, true}};
  std::mt19937 rng(11);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.queued << " queued, " << c.batched << " batched"
                                    << (c.rising ? ", rising" : ""));
    TailWalkModel model;
    float tag = 0;
    auto start_of = [&](int k) {
      if (c.rising) return k % 50 == 0 ? k / 8 + 10.0 : k / 8 * 1.0;
      return rng() % 4 == 0 ? starts[rng() % 9] : double(rng() % 400) / 8;
    };
    auto enqueue_one = [&] {
      TailWalkModel::Entry n{start_of(int(tag)), tag++, &owners[rng() % 3]};
      EnqueueEvent(n.start, n.start, n.obj, QZ_MoveEvent, n.tag, 0, 0, 0, 0, 0);
      model.insert(n);
    };
    for (int k = 0; k < c.queued; k++) enqueue_one();
    begin_queue_batch();
    for (int k = 0; k < c.batched; k++) {
      if (k == c.batched / 3) begin_queue_batch();
      if (k == c.batched / 2) {
        if (c.take_one_midway) {
          DequeueEvent();
          model.order.erase(model.order.begin());
        }
        end_queue_batch();
      }
      enqueue_one();
    }
    end_queue_batch();
    ASSERT_EQ(queue_tags(), model.tags());
    queue_starts();  // the links both ways and EventTail
    for (const ObjectInstance &o : owners) {
      std::vector<float> newest_first;
      for (const auto &n : model.order)
        if (n.obj == &o) newest_first.push_back(n.tag);
      std::sort(newest_first.begin(), newest_first.end(), std::greater<float>());
      EXPECT_EQ(instance_tags(o), newest_first);
    }
    // A sweep takes the batched records too, in queue order.
    std::vector<float> released;
    for (const auto &n : model.order)
      if (n.obj == &owners[1]) released.push_back(n.tag);
    std::erase_if(model.order, [](const TailWalkModel::Entry &n) { return n.obj == &owners[1]; });
    QZ_Destroy_Object_From_TME_Lists(&owners[1]);
    std::vector<float> freed;
    for (Event *e = EventFreeList; e && freed.size() < released.size(); e = e->next) freed.insert(freed.begin(), e->p1);
    EXPECT_EQ(freed, released);
    EXPECT_EQ(queue_tags(), model.tags());
    while (EventList) DequeueEvent();
  }
}

// A reset while a batch is open releases the held-back records' name
// carriers too (the leak check sees any that are lost), and the batch's end
// finds nothing left to join.
TEST(EventQueue, ResetDuringABatchReleasesHeldBackRecords) {
  enqueue_at(5, 0);
  begin_queue_batch();
  for (int k = 0; k < 10; k++) EnqueueEvent(4 - k * 0.1, 0, make_name_carrier("gone"), QZ_RemoveObjectEvent, 0, 0, 0, 0, 0, 0);
  timeline_reset();
  end_queue_batch();
  EXPECT_EQ(EventList, nullptr);
  EXPECT_EQ(EventTail, nullptr);
  enqueue_at(1, 7);
  EXPECT_EQ(queue_starts(), std::vector<double>{1});
}

// The records that share an obj2 (beams to one instance).
static std::vector<float> obj2_tags(const ObjectInstance &o) {
  return list_tags(o.as_obj2, &Event::obj2next, &Event::obj2prev);
}

// Beams to one instance read in a batch keep their shared list whole through
// a running beam's end and a record taken out part-way, and afterwards taken
// out oldest first.
TEST(EventQueue, BeamsToOneInstanceKeepTheirListThroughABatch) {
  static ObjectInstance from[5], to;
  EnqueueBeamEvent(0, 20, &from[0], &to, QZ_BeamEvent, -1, 0, 0, 0);
  RealizeMotion();
  ASSERT_EQ(MotionList, to.as_obj2);
  begin_queue_batch();
  for (int k = 0; k < 5; k++) EnqueueBeamEvent(10 - k, 20, &from[k], &to, QZ_BeamEvent, float(k), 0, 0, 0);
  DequeueMover(MotionList);
  EXPECT_EQ(obj2_tags(to), (std::vector<float>{4, 3, 2, 1, 0}));
  Event *middle = to.as_obj2->obj2next->obj2next;
  ASSERT_EQ(middle->p1, 2);
  UnlinkEvent(middle);
  EXPECT_EQ(obj2_tags(to), (std::vector<float>{4, 3, 1, 0}));
  EnqueueBeamEvent(1, 20, &from[0], &to, QZ_BeamEvent, 5, 0, 0, 0);
  end_queue_batch();
  EXPECT_EQ(obj2_tags(to), (std::vector<float>{5, 4, 3, 1, 0}));
  EXPECT_EQ(queue_starts(), (std::vector<double>{1, 6, 7, 9, 10}));
  for (std::vector<float> left = obj2_tags(to); !left.empty(); left = obj2_tags(to)) {
    Event *oldest = to.as_obj2;
    while (oldest->obj2next) oldest = oldest->obj2next;
    UnlinkEvent(oldest);
    left.pop_back();
    ASSERT_EQ(obj2_tags(to), left);
  }
  EXPECT_EQ(EventList, nullptr);
}

// An instance removed while a batch is open takes the batch's records of it
// along (appended and held back alike, its beams among them); the other
// instances' records stay, their lists whole.
TEST(EventQueue, RemovalDuringABatchTakesTheBatchsRecords) {
  static ObjectInstance gone, kept, target;
  EnqueueEvent(5, 5, &gone, QZ_MoveEvent, 0, 0, 0, 0, 0, 0);
  begin_queue_batch();
  for (int k = 1; k <= 6; k++) {
    double start = k % 2 ? 10.0 + k : 1.0 * k;  // odd ones appended, even ones held back
    EnqueueEvent(start, start, k % 3 ? &gone : &kept, QZ_MoveEvent, float(k), 0, 0, 0, 0, 0);
    EnqueueBeamEvent(start, start + 1, k % 2 ? &gone : &kept, &target, QZ_BeamEvent, float(10 + k), 0, 0, 0);
  }
  QZ_Destroy_Object_From_TME_Lists(&gone);
  end_queue_batch();
  EXPECT_EQ(queue_tags(), (std::vector<float>{12, 14, 6, 16, 3}));
  EXPECT_EQ(instance_tags(kept), (std::vector<float>{16, 6, 14, 3, 12}));
  EXPECT_EQ(instance_tags(gone), std::vector<float>{});
  EXPECT_EQ(obj2_tags(target), (std::vector<float>{16, 14, 12}));
  while (EventList) DequeueEvent();
}
