// A copy of the scene, restored after the scene has changed: the instances,
// lists, name tables and definitions of the moment of the copy.
#include <cstdio>
#include <string>

#include "scene_frames.h"

namespace {

const char *const kNames[] = {"a", "c", "glass", "later", "gone", "new", "nowhere"};

std::string where(const ObjectInstance *obj) {
  if (!obj) return "none";
  char buf[160];
  snprintf(buf, sizeof buf, "%s(%g %g %g | %g %g %g | %d %d %d %d %d tdisp=%g)", scene_has_instance(obj) ? "in" : "out",
           obj->x, obj->y, obj->z, obj->xrot, obj->yrot, obj->zrot, obj->dlist, obj->transparent, obj->bgnfg,
           obj->scaled, obj->face, obj->tdisp ? obj->tdisp->tscale : -1.0);
  return buf;
}

// Everything of the scene a frame or a later tag can see.
std::string describe_scene() {
  std::string d = "list:";
  for (const ObjectInstance *o = ObjectList; o; o = o->next) d += std::string(" ") + o->name;
  d += "\ntransparent:";
  for (const TransparentObj *t = TransparentObjList; t; t = t->next) d += std::string(" ") + t->obj->name;
  d += "\ntypes:";
  for (const ObjectType *t = ObjectTypeList; t; t = t->next) d += " " + std::string(t->name) + "=" + std::to_string(t->dlist);
  d += "\nnext list " + std::to_string(N_Types) + "\n";
  for (const char *name : kNames) d += std::string(name) + ": " + where(instance(name)) + "\n";
  return d;
}

// In the scene, transparent, waiting to enter, taken out, released, and a
// time display's value.
void scene_of_every_state() {
  small_scene();  // a and c of the one-triangle b
  define_type("pane", 0.5f);
  ObjectInstance *glass = add_object("glass", "pane");
  glass->x = 4;
  make_object("later", "b");
  scene_release_instance(add_object("gone", "b"));
  instance("a")->xrot = 30;
  instance("c")->tdisp = new TimeDisplayValues{2.5f};
  scene_unlink_instance(instance("c"));
  scene_link_instance(instance("c"));  // back at the head, ahead of glass
}

// What may happen after the copy: instances move, leave, are released or
// made, definitions are made, and every list that follows gets a number.
void change_everything() {
  instance("a")->x = 99;
  scene_link_instance(instance("later"));
  scene_unlink_instance(instance("glass"));
  scene_release_instance(instance("c"));
  define_type("fresh");
  add_object("new", "fresh");
}

TEST(SceneCopy, RestoreBringsBackTheSceneOfTheCopy) {
  scene_of_every_state();
  std::string then = describe_scene();
  SceneCopy copy = scene_copy();
  change_everything();
  ASSERT_NE(describe_scene(), then);
  ASSERT_TRUE(scene_copy_restorable(copy));
  std::vector<ObjectInstance *> restored = scene_restore(copy);
  EXPECT_EQ(describe_scene(), then);
  ASSERT_EQ(restored.size(), copy.originals.size());
  for (size_t k = 0; k < restored.size(); k++) EXPECT_STREQ(restored[k]->name, copy.instances[k].name.c_str());
}

// Names made since the copy are free again and a definition made since is
// made again under the same list number; names of the copy stay taken.
TEST(SceneCopy, WhatCameAfterTheCopyCanComeAgain) {
  scene_of_every_state();
  SceneCopy copy = scene_copy();
  int fresh_list = define_type("fresh")->dlist;
  add_object("new", "fresh");
  scene_restore(copy);
  EXPECT_EQ(hash_access("fresh", Types_hashtable), nullptr);
  EXPECT_EQ(define_type("fresh")->dlist, fresh_list);
  EXPECT_NE(add_object("new", "fresh"), nullptr);
  EXPECT_EXIT(TO_STDERR(add_object("gone", "b")), testing::ExitedWithCode(1), "Name 'gone' was already used.");
  EXPECT_EXIT(TO_STDERR(define_type("pane")), testing::ExitedWithCode(1), "Name 'pane' was already used.");
}

// The records of the instances that the copy and the live scene both have
// are put back in place: pointers held to them stay good, and a time
// display's value room is kept or let go with the copy's. Those released
// since get new records; the many names of instances and definitions made
// since leave their tables, which still find every one of the copy's.
TEST(SceneCopy, RestoreKeepsTheRecordsBothHave) {
  scene_of_every_state();
  ObjectInstance *a = instance("a"), *glass = instance("glass"), *later = instance("later");
  void *pane = hash_access("pane", Types_hashtable);
  std::string then = describe_scene();
  SceneCopy copy = scene_copy();
  change_everything();
  a->tdisp = new TimeDisplayValues{7.0f};
  for (int k = 0; k < 500; k++) add_object(("since" + std::to_string(k)).c_str(), "b");
  for (int k = 0; k < 100; k++) define_type(("kind" + std::to_string(k)).c_str());
  scene_restore(copy);
  EXPECT_EQ(hash_access("pane", Types_hashtable), pane);
  for (int k = 0; k < 100; k++) ASSERT_EQ(hash_access(("kind" + std::to_string(k)).c_str(), Types_hashtable), nullptr);
  EXPECT_EQ(describe_scene(), then);
  EXPECT_EQ(instance("a"), a);
  EXPECT_EQ(instance("glass"), glass);
  EXPECT_EQ(instance("later"), later);
  EXPECT_EQ(instance("a")->tdisp, nullptr);
  ASSERT_NE(instance("c"), nullptr) << "released since: a record of its own again";
  for (int k = 0; k < 500; k++) {
    std::string name = "since" + std::to_string(k);
    ASSERT_EQ(instance(name.c_str()), nullptr) << name;
    ASSERT_NE(add_object(name.c_str(), "b"), nullptr) << name;
  }
  EXPECT_EQ(instance("a"), a) << "the table still finds the copy's names";
}

TEST(SceneCopy, ReleasedDefinitionMakesTheCopyUnrestorable) {
  scene_of_every_state();
  SceneCopy copy = scene_copy();
  define_type("fresh");
  EXPECT_TRUE(scene_copy_restorable(copy)) << "made since: restoring drops it";
  scene_release_type(static_cast<ObjectType *>(hash_access("pane", Types_hashtable)));
  EXPECT_FALSE(scene_copy_restorable(copy));
}

}  // namespace
