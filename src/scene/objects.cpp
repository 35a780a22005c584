// Object types, instances, the two name tables and the scene's instance lists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <GL/gl.h>

#include "core/settings.h"
#include "geometry/geometry.h"
#include "scene/scene.h"
#include "platform/platform.h"

ObjectType *ObjectTypeList = nullptr;
ObjectInstance *ObjectList = nullptr;
TransparentObj *TransparentObjList = nullptr;
NameTable Types_hashtable;
NameTable Objects_hashtable;
int N_Types = 1;

// Advanced by every release of a definition and every reset: a copy of the
// scene taken before the latest one names a definition that may be gone.
static unsigned long long definition_changes = 0;

// ======================================================================
// Name tables
// ======================================================================

// A hash over the whole name (FNV-1a) and its length, worked out in one pass.
NameKey name_key(const char *name) {
  unsigned hash = 2166136261u, length = 0;
  for (const char *p = name; *p; p++, length++) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  return {hash, length};
}

// The specified bucket: only entering a name needs it.
static int name_bucket(const char *name) {
  // Unsigned arithmetic wraps like the 32-bit signed sum it stands for,
  // without overflow on very long names.
  unsigned sum = 0;
  int weight = 1, restart = 2;
  for (const char *p = name; *p; p++) {
    int c = static_cast<signed char>(*p);
    sum += static_cast<unsigned>((c - 45) * weight);
    weight += 7;
    if (weight > 90) weight = restart++;
  }
  int bucket = static_cast<int>(sum) % QZ_HASH_SIZE;
  return bucket < 0 ? bucket + QZ_HASH_SIZE : bucket;
}

int hashfunct(const char *name) { return name_bucket(name); }

// Each table's index (scene.h): 10^5 names of the form o<n> fill 1,174 of the
// 40,000 buckets, 80 entries deep on average, and the entries lie scattered in
// the heap. Entries leave the index only with their table.

static size_t home_slot(unsigned hash, size_t mask) { return size_t((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

static void place(std::vector<NameSlot> &slots, const NameSlot &s) {
  size_t mask = slots.size() - 1, at = home_slot(s.hash, mask);
  while (slots[at].entry) at = (at + 1) & mask;
  slots[at] = s;
}

static NameSlot slot_of(NameEntry *e) {
  NameSlot s{e->hash, e->length, e, e->value};
  memcpy(s.head, e->name, std::min<size_t>(e->length, kSlotNameBytes));
  return s;
}

static void index_name(NameIndex &index, NameEntry *e) {
  if ((index.used + 1) * 2 > index.slots.size()) {
    std::vector<NameSlot> bigger(std::max<size_t>(64, index.slots.size() * 2));
    for (const NameSlot &s : index.slots)
      if (s.entry) place(bigger, s);
    index.slots.swap(bigger);
  }
  place(index.slots, slot_of(e));
  index.used++;
}

void hash_init(NameTable &table) {
  for (NameEntry *&bucket : table.buckets) bucket = nullptr;
  table.index = NameIndex{};
}

static bool slot_names(const NameSlot &s, const char *name, const NameKey &key) {
  if (s.hash != key.hash || s.length != key.length) return false;
  size_t head = std::min<size_t>(key.length, kSlotNameBytes);
  for (size_t i = 0; i < head; i++)  // a loop: a call costs more than these few bytes
    if (s.head[i] != name[i]) return false;
  return key.length == head || memcmp(s.entry->name + head, name + head, key.length - head) == 0;
}

// The slot of the entry of that name, which is the first of that name down
// its bucket's chain: names are unique within a table.
static NameSlot *find_slot(const char *name, const NameKey &key, NameTable &table) {
  std::vector<NameSlot> &slots = table.index.slots;
  if (slots.empty()) return nullptr;
  size_t mask = slots.size() - 1;
  for (size_t at = home_slot(key.hash, mask); slots[at].entry; at = (at + 1) & mask)
    if (slot_names(slots[at], name, key)) return &slots[at];
  return nullptr;
}

void *hash_access(const char *name, const NameKey &key, NameTable &table) {
  NameSlot *s = find_slot(name, key, table);
  return s ? s->value : nullptr;
}

void *hash_access(const char *name, NameTable &table) { return hash_access(name, name_key(name), table); }

void hash_prefetch(const NameKey &key, NameTable &table) {
  const std::vector<NameSlot> &slots = table.index.slots;
  if (!slots.empty()) __builtin_prefetch(&slots[home_slot(key.hash, slots.size() - 1)]);
}

void *hash_access_fetching(const char *name, const NameKey &key, NameTable &table) {
  void *value = hash_access(name, key, table);
  if (value) {
    __builtin_prefetch(value, 1);
    __builtin_prefetch(static_cast<const char *>(value) + 64, 1);
  }
  return value;
}

void hash_add_item(void *value, const char *name, NameTable &table) {
  NameKey key = name_key(name);
  if (find_slot(name, key, table)) {
    printf("Name '%s' was already used.\n", name);
    platform_exit(1);
  }
  const int bucket = name_bucket(name);
  NameEntry *&head = table.buckets[bucket];
  head = new NameEntry{strdup(name), value, head, key.hash, key.length};
  index_name(table.index, head);
}

void hash_release(const char *name, NameTable &table) {
  if (NameSlot *s = find_slot(name, name_key(name), table)) s->value = s->entry->value = nullptr;
}

// ======================================================================
// Instance lists
// ======================================================================

// An instance is in the scene when it heads ObjectList or has a predecessor there.
bool scene_has_instance(const ObjectInstance *obj) { return obj == ObjectList || obj->prev; }

// Names are unique for the whole run, so the name table finds the one
// instance on ObjectList that could bear the name without a walk down it.
ObjectInstance *scene_instance_found(void *found) {
  auto *obj = static_cast<ObjectInstance *>(found);
  return obj && scene_has_instance(obj) ? obj : nullptr;
}

ObjectInstance *scene_instance_named(const char *name) {
  return scene_instance_found(hash_access(name, Objects_hashtable));
}

static void link_transparent(ObjectInstance *obj) {
  TransparentObj *node = new TransparentObj{obj, TransparentObjList, nullptr};
  if (TransparentObjList) TransparentObjList->prev = node;
  TransparentObjList = node;
  obj->tnode = node;
}

void scene_link_instance(ObjectInstance *obj) {
  if (scene_has_instance(obj)) return;
  obj->next = ObjectList;
  if (ObjectList) ObjectList->prev = obj;
  ObjectList = obj;
  if (instance_transparency(obj) == 1) link_transparent(obj);
}

// A node in ObjectList's order among the others, as linking each instance in
// turn would have left it, so that a restored scene draws its blended
// instances in the same order: after the node of the nearest instance before
// it on ObjectList that has one.
static void insert_transparent(ObjectInstance *obj) {
  const ObjectInstance *before = obj->prev;
  while (before && !before->tnode) before = before->prev;
  if (!before) {
    link_transparent(obj);
    return;
  }
  TransparentObj *after = before->tnode;
  TransparentObj *node = new TransparentObj{obj, after->next, after};
  if (after->next) after->next->prev = node;
  after->next = node;
  obj->tnode = node;
}

static void unlink_transparent(ObjectInstance *obj) {
  TransparentObj *node = obj->tnode;
  if (node->prev)
    node->prev->next = node->next;
  else
    TransparentObjList = node->next;
  if (node->next) node->next->prev = node->prev;
  obj->tnode = nullptr;
  delete node;
}

// An instance in the scene whose pass may have changed takes its place on
// TransparentObjList, or leaves it.
static void settle_pass(ObjectInstance *obj) {
  if (!scene_has_instance(obj)) return;
  bool blended = instance_transparency(obj) == 1;
  if (blended && !obj->tnode) insert_transparent(obj);
  if (!blended && obj->tnode) unlink_transparent(obj);
}

void scene_set_own_colour(ObjectInstance *obj, const float rgba[4]) {
  std::copy(rgba, rgba + 4, obj->colour);
  obj->own_colour = 1;
  settle_pass(obj);
}

void scene_clear_own_colour(ObjectInstance *obj) {
  obj->own_colour = 0;
  settle_pass(obj);
}

void scene_unlink_instance(ObjectInstance *obj) {
  if (!scene_has_instance(obj)) return;
  if (obj->prev)
    obj->prev->next = obj->next;
  else
    ObjectList = obj->next;
  if (obj->next) obj->next->prev = obj->prev;
  obj->next = obj->prev = nullptr;
  if (obj->tnode) unlink_transparent(obj);
}

static void free_instance(ObjectInstance *obj) {
  free(obj->name);
  delete obj->tdisp;
  delete obj;
}

void scene_release_instance(ObjectInstance *obj) {
  scene_unlink_instance(obj);
  trail_forget(obj);
  hash_release(obj->name, Objects_hashtable);
  free_instance(obj);
}

void scene_release_type(ObjectType *type) {
  for (ObjectType **p = &ObjectTypeList; *p; p = &(*p)->next) {
    if (*p == type) {
      *p = type->next;
      break;
    }
  }
  // The builder would otherwise mark a freed record transparent.
  if (qz3d_typpt == type) qz3d_typpt = nullptr;
  mesh_triangles_released(type->mesh_triangles);
  definition_changes++;
  hash_release(type->name, Types_hashtable);
  free(type->name);
  delete type;
}

// Every named record is reachable from its table, whether in the scene,
// waiting to enter by event, or taken out again; released ones are cut off.
static void free_table(NameTable &table, void (*free_value)(void *)) {
  for (NameEntry *&bucket : table.buckets) {
    while (NameEntry *e = bucket) {
      bucket = e->next;
      if (e->value) free_value(e->value);
      free(e->name);
      delete e;
    }
  }
  table.index = NameIndex{};
}

// Every instance record with its node and name entry.
// Empties both scene lists; the records stay.
static void unlink_every_instance() {
  while (TransparentObjList) {
    TransparentObj *node = TransparentObjList;
    TransparentObjList = node->next;
    node->obj->tnode = nullptr;
    delete node;
  }
  for (ObjectInstance *obj = ObjectList, *next; obj; obj = next) {
    next = obj->next;
    obj->next = obj->prev = nullptr;
  }
  ObjectList = nullptr;
}

static void forget_instances() {
  unlink_every_instance();
  free_table(Objects_hashtable, [](void *v) { free_instance(static_cast<ObjectInstance *>(v)); });
}

void scene_reset() {
  trails_reset();
  forget_instances();
  free_table(Types_hashtable, [](void *v) {
    auto *type = static_cast<ObjectType *>(v);
    free(type->name);
    delete type;
  });
  ObjectTypeList = nullptr;
  N_Types = 1;
  definition_changes++;
  builder_reset();
}

// ======================================================================
// Instance constructors
// ======================================================================

static void print_known_types() {
  printf("The types were:\n");
  for (ObjectType *t = ObjectTypeList; t; t = t->next) printf("\t%s\n", t->name);
}

// Name first, so that a duplicate name is reported even when the type is unknown.
static ObjectInstance *new_instance(const char *name) {
  ObjectInstance *obj = new ObjectInstance;
  obj->name = strdup(name);
  hash_add_item(obj, obj->name, Objects_hashtable);
  return obj;
}

static void copy_type(ObjectInstance *obj, const ObjectType *type) {
  obj->dlist = type->dlist;
  obj->transparent = type->transparent;
  obj->face = 0;
  obj->scaled = 0;
  obj->tdisp = nullptr;
  obj->bgnfg = bgnfg_state;
}

ObjectInstance *add_object(const char *name, const char *type_name) {
  ObjectInstance *obj = new_instance(name);
  auto *type = static_cast<ObjectType *>(hash_access(type_name, Types_hashtable));
  if (!type) {
    printf("Error3b: Unknown type '%s'\n", type_name);
    if (QZverbose > 0) print_known_types();
    platform_exit(1);
  }
  copy_type(obj, type);
  scene_link_instance(obj);
  return obj;
}

void scene_place_instance(ObjectInstance *obj, float x, float y, float z, float xrot, float yrot, float zrot) {
  obj->x = x * qz3d_mscale;
  obj->y = y * qz3d_mscale;
  obj->z = z * qz3d_mscale;
  obj->xrot = xrot;
  obj->yrot = yrot;
  obj->zrot = zrot;
  obj->jumps++;
}

ObjectInstance *make_object(const char *name, const char *type_name) {
  ObjectInstance *obj = new_instance(name);
  auto *type = static_cast<ObjectType *>(hash_access(type_name, Types_hashtable));
  if (!type) {
    printf("Error3c: Unknown type '%s'\n", type_name);
    platform_exit(1);
  }
  copy_type(obj, type);
  return obj;
}

// ======================================================================
// Copies
// ======================================================================

static InstanceCopy copy_of(const ObjectInstance *obj) {
  InstanceCopy c{*obj, obj->name, obj->tdisp != nullptr, obj->tdisp ? *obj->tdisp : TimeDisplayValues{}};
  c.record.name = nullptr;
  c.record.tdisp = nullptr;
  c.record.next = c.record.prev = nullptr;
  c.record.tnode = nullptr;
  c.record.queued = c.record.moving = c.record.as_obj2 = c.record.running = nullptr;
  return c;
}

static void copy_instance(SceneCopy &copy, const ObjectInstance *obj) {
  copy.originals.push_back(obj);
  copy.instances.push_back(copy_of(obj));
}

// The trails name their instances by place, as records do not outlive a
// restore; the index is made again on restoring.
static void copy_trails(SceneCopy &copy) {
  copy.trails.kinds = QZ_trails.kinds;
  if (QZ_trails.trails.empty()) return;  // most scenes: no map of every instance
  std::unordered_map<const ObjectInstance *, size_t> places;
  for (size_t k = 0; k < copy.originals.size(); k++) places[copy.originals[k]] = k;
  for (const Trail &trail : QZ_trails.trails) {
    auto found = places.find(trail.obj);
    if (found == places.end()) continue;  // its record is gone: nothing to draw
    copy.trails.trails.push_back(trail);
    copy.trails.trails.back().obj = reinterpret_cast<ObjectInstance *>(found->second + 1);
  }
}

SceneCopy scene_copy() {
  SceneCopy copy;
  copy.originals.reserve(Objects_hashtable.index.used);  // every named instance, in the scene or not
  copy.instances.reserve(Objects_hashtable.index.used);
  for (const ObjectInstance *obj = ObjectList; obj; obj = obj->next) copy_instance(copy, obj);
  copy.in_scene = copy.instances.size();
  for (const NameSlot &s : Objects_hashtable.index.slots) {
    if (!s.entry) continue;
    auto *obj = static_cast<const ObjectInstance *>(s.value);
    if (!obj)
      copy.released_instances.emplace_back(s.entry->name);
    else if (!scene_has_instance(obj))
      copy_instance(copy, obj);
  }
  for (ObjectType *t = ObjectTypeList; t; t = t->next) copy.types.push_back(t);
  for (const NameSlot &s : Types_hashtable.index.slots)
    if (s.entry && !s.value) copy.released_types.emplace_back(s.entry->name);
  copy.n_types = N_Types;
  copy.type_releases = definition_changes;
  copy_trails(copy);
  return copy;
}

bool scene_copy_restorable(const SceneCopy &copy) { return copy.type_releases == definition_changes; }

// What a restore in place keeps of a name table, marked beside each slot of
// its index.
using SlotsKept = std::vector<char>;

static size_t slot_place(const char *name, NameTable &table) {
  return size_t(find_slot(name, name_key(name), table) - table.index.slots.data());
}

static void unlink_entry(NameTable &table, const NameEntry *e) {
  NameEntry **link = &table.buckets[name_bucket(e->name)];
  while (*link != e) link = &(*link)->next;
  *link = e->next;
}

// The names not kept leave the table, their values with them; the index is
// made again from the entries that stay.
static void forget_names_not_kept(NameTable &table, const SlotsKept &kept, void (*free_value)(void *)) {
  NameIndex &index = table.index;
  size_t dropped = 0;
  for (size_t k = 0; k < index.slots.size(); k++) {
    NameSlot &s = index.slots[k];
    if (!s.entry || kept[k]) continue;
    if (s.value) free_value(s.value);
    unlink_entry(table, s.entry);
    free(s.entry->name);
    delete s.entry;
    s = NameSlot{};
    dropped++;
  }
  if (!dropped) return;
  std::vector<NameSlot> staying(index.slots.size());
  for (const NameSlot &s : index.slots)
    if (s.entry) place(staying, s);
  index.slots.swap(staying);
  index.used -= dropped;
}

static void free_type(void *value) {
  auto *type = static_cast<ObjectType *>(value);
  if (qz3d_typpt == type) qz3d_typpt = nullptr;
  mesh_triangles_released(type->mesh_triangles);
  free(type->name);
  delete type;
}

// The definitions made since the copy leave with their names. The copy's
// stay as they are, in their order: only a release changes them, after
// which no copy is restorable, and each newer one went ahead of them on
// ObjectTypeList.
static void restore_types(const SceneCopy &copy) {
  ObjectType *copy_head = copy.types.empty() ? nullptr : copy.types.front();
  SlotsKept kept(Types_hashtable.index.slots.size(), 1);
  for (ObjectType *t = ObjectTypeList; t != copy_head; t = t->next) kept[slot_place(t->name, Types_hashtable)] = 0;
  ObjectTypeList = copy_head;
  forget_names_not_kept(Types_hashtable, kept, free_type);
}

static ObjectInstance *new_record(const InstanceCopy &c) {
  ObjectInstance *obj = new ObjectInstance(c.record);
  obj->name = strdup(c.name.c_str());
  if (c.time_display) obj->tdisp = new TimeDisplayValues(c.tdisp);
  return obj;
}

// The copy's record written over a live one of the same name, which keeps
// its own name and the room of its time display's value.
static void write_over(ObjectInstance *obj, const InstanceCopy &c) {
  char *name = obj->name;
  TimeDisplayValues *tdisp = obj->tdisp;
  *obj = c.record;
  obj->name = name;
  if (!c.time_display) {
    delete tdisp;
    return;
  }
  obj->tdisp = tdisp ? tdisp : new TimeDisplayValues;
  *obj->tdisp = c.tdisp;
}

// A restore in place: every name of the copy is in the live table (names
// leave it only with a reset, after which no copy is restorable, or with the
// restore of a copy older than them, which outlives no newer copy), and
// those that still name an instance keep its record, so that a restore
// frees and allocates only for what changed since the copy.
static NameSlot &kept_slot(const std::string &name, SlotsKept &kept) {
  size_t k = slot_place(name.c_str(), Objects_hashtable);
  kept[k] = 1;
  return Objects_hashtable.index.slots[k];
}

static ObjectInstance *restored_in_place(const InstanceCopy &c, SlotsKept &kept) {
  NameSlot &s = kept_slot(c.name, kept);
  auto *obj = static_cast<ObjectInstance *>(s.value);
  if (obj) {
    write_over(obj, c);
    return obj;
  }
  obj = new_record(c);  // released since: the name comes back to a record
  s.value = s.entry->value = obj;
  return obj;
}

// Every instance and the instance name table as the copy has them.
static std::vector<ObjectInstance *> restore_instances(const SceneCopy &copy) {
  unlink_every_instance();
  SlotsKept kept(Objects_hashtable.index.slots.size());
  std::vector<ObjectInstance *> restored(copy.instances.size());
  for (size_t k = 0; k < copy.instances.size(); k++) restored[k] = restored_in_place(copy.instances[k], kept);
  for (const std::string &name : copy.released_instances) kept_slot(name, kept);
  forget_names_not_kept(Objects_hashtable, kept, [](void *v) { free_instance(static_cast<ObjectInstance *>(v)); });
  for (size_t k = copy.in_scene; k-- > 0;) scene_link_instance(restored[k]);  // oldest first: each one joins the head
  return restored;
}

// The copy's trails, naming the restored records of the copied instances.
static void restore_trails(const SceneCopy &copy, const std::vector<ObjectInstance *> &restored) {
  QZ_trails = copy.trails;
  for (size_t k = 0; k < QZ_trails.trails.size(); k++) {
    Trail &trail = QZ_trails.trails[k];
    trail.obj = restored.at(reinterpret_cast<size_t>(trail.obj) - 1);
    QZ_trails.index[trail.obj] = k;
  }
}

std::vector<ObjectInstance *> scene_restore(const SceneCopy &copy) {
  restore_types(copy);
  if (N_Types > copy.n_types) glDeleteLists(static_cast<GLuint>(copy.n_types), N_Types - copy.n_types);
  N_Types = copy.n_types;
  std::vector<ObjectInstance *> restored = restore_instances(copy);
  restore_trails(copy, restored);
  return restored;
}
