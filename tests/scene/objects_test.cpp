// Name tables, instance constructors and the scene's instance lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "scene/scene.h"
#include "support/support.h"

namespace {

// A definition record without geometry: the tables and lists need no GL.
ObjectType *add_type(const char *name, int transparent = 0) {
  ObjectType *t = new ObjectType;
  t->name = strdup(name);
  t->dlist = N_Types++;
  t->transparent = transparent;
  hash_add_item(t, t->name, Types_hashtable);
  t->next = ObjectTypeList;
  ObjectTypeList = t;
  return t;
}

std::vector<std::string> object_names() {
  std::vector<std::string> names;
  for (ObjectInstance *o = ObjectList; o; o = o->next) names.push_back(o->name);
  return names;
}

std::vector<std::string> transparent_names() {
  std::vector<std::string> names;
  for (TransparentObj *t = TransparentObjList; t; t = t->next) names.push_back(t->obj->name);
  return names;
}

using Names = std::vector<std::string>;

}  // namespace

// ---- Name tables ----

TEST(NameTables, HashfunctBuckets) {
  const struct {
    std::string name;
    int bucket;
  } cases[] = {
      {"", 0},
      {"a", 52},
      {"abc", 1286},
      {"ball", 2800},
      {"Ball", 2768},
      {" ", 39987},              // -13 wraps
      {"-------------.", 2},     // 14th character weighs 2, not 92
      {"\xff", 40000 - 46},      // bytes above 127 count as negative
  };
  for (const auto &c : cases) EXPECT_EQ(hashfunct(c.name.c_str()), c.bucket) << "'" << c.name << "'";
}

TEST(NameTables, VeryLongNamesStayInRange) {
  for (char c : {'z', '\x80'}) {
    std::string name(30000, c);
    int b = hashfunct(name.c_str());
    EXPECT_GE(b, 0);
    EXPECT_LT(b, QZ_HASH_SIZE);
  }
}

TEST(NameTables, SharedBucketFindsEachNameAndNewestFirst) {
  ASSERT_EQ(hashfunct("a"), hashfunct("Y."));
  int one = 1, two = 2;
  hash_add_item(&one, "a", Objects_hashtable);
  hash_add_item(&two, "Y.", Objects_hashtable);
  EXPECT_EQ(hash_access("a", Objects_hashtable), &one);
  EXPECT_EQ(hash_access("Y.", Objects_hashtable), &two);
  EXPECT_STREQ(Objects_hashtable.buckets[52]->name, "Y.");
  EXPECT_EQ(hash_access("A", Objects_hashtable), nullptr);  // case-sensitive
  EXPECT_EQ(hash_access("a", Types_hashtable), nullptr);    // tables are separate
  hash_release("a", Objects_hashtable);  // the values are not instances: the reset must not free them
  hash_release("Y.", Objects_hashtable);
}

// Names of one pattern crowd a few buckets; every one is still found with its
// own value as the table grows, near misses are not, and a released name
// stays reserved.
TEST(NameTables, ManyNamesInCrowdedBucketsAreEachFound) {
  constexpr int kNames = 100000;
  std::vector<int> values(kNames);
  std::vector<std::string> names;
  for (int k = 0; k < kNames; k++) names.push_back("o" + std::to_string(k));
  for (int k = 0; k < kNames; k++) hash_add_item(&values[k], names[k].c_str(), Objects_hashtable);
  int longest = 0;  // the chains the lookups no longer walk
  for (int b = 0; b < QZ_HASH_SIZE; b++) {
    int length = 0;
    for (NameEntry *e = Objects_hashtable.buckets[b]; e; e = e->next) length++;
    longest = std::max(longest, length);
  }
  EXPECT_GT(longest, 100);
  for (int k = 0; k < kNames; k++) ASSERT_EQ(hash_access(names[k].c_str(), Objects_hashtable), &values[k]) << k;
  for (const char *unknown : {"o100000", "o", "o-1", "o00", "O5", "o5 "})
    EXPECT_EQ(hash_access(unknown, Objects_hashtable), nullptr) << unknown;
  hash_release("o777", Objects_hashtable);
  EXPECT_EQ(hash_access("o777", Objects_hashtable), nullptr);
  EXPECT_EQ(hash_access("o778", Objects_hashtable), &values[778]);
  EXPECT_EXIT(TO_STDERR(hash_add_item(&values[0], "o777", Objects_hashtable)), testing::ExitedWithCode(1),
              "^Name 'o777' was already used.\n$");
  for (const std::string &name : names) hash_release(name.c_str(), Objects_hashtable);  // not instances
}

// These two names have the same length, first eight bytes and whole-name
// hash: only the bytes after the eighth tell them apart.
TEST(NameTables, NamesAlikeUpToTheirTailsAreToldApart) {
  int a = 0, b = 0;
  hash_add_item(&a, "caption_llbvs", Objects_hashtable);
  EXPECT_EQ(hash_access("caption_racxa", Objects_hashtable), nullptr);
  hash_add_item(&b, "caption_racxa", Objects_hashtable);
  EXPECT_EQ(hash_access("caption_llbvs", Objects_hashtable), &a);
  EXPECT_EQ(hash_access("caption_racxa", Objects_hashtable), &b);
  hash_release("caption_racxa", Objects_hashtable);
  EXPECT_EQ(hash_access("caption_llbvs", Objects_hashtable), &a);
  EXPECT_EQ(hash_access("caption_racxa", Objects_hashtable), nullptr);
  hash_release("caption_llbvs", Objects_hashtable);  // not instances
}

TEST(NameTables, InitEmptiesEveryBucket) {
  int v = 0;
  hash_add_item(&v, "ball", Types_hashtable);
  NameEntry *entry = Types_hashtable.buckets[hashfunct("ball")];
  hash_init(Types_hashtable);
  EXPECT_EQ(hash_access("ball", Types_hashtable), nullptr);
  for (int i = 0; i < QZ_HASH_SIZE; i++) ASSERT_EQ(Types_hashtable.buckets[i], nullptr);
  free(entry->name);  // the table no longer reaches it
  delete entry;
}

TEST(NameTables, DuplicateNameStopsTheProgram) {
  int v = 0;
  hash_add_item(&v, "ball", Types_hashtable);
  EXPECT_EXIT(TO_STDERR(hash_add_item(&v, "ball", Types_hashtable)), testing::ExitedWithCode(1),
              "^Name 'ball' was already used.\n$");
  hash_release("ball", Types_hashtable);
}

TEST(NameTables, ReleasedNameIsUnknownButReserved) {
  int v = 0;
  hash_add_item(&v, "ball", Objects_hashtable);
  hash_release("ball", Objects_hashtable);
  hash_release("never-added", Objects_hashtable);
  EXPECT_EQ(hash_access("ball", Objects_hashtable), nullptr);
  EXPECT_EXIT(TO_STDERR(hash_add_item(&v, "ball", Objects_hashtable)), testing::ExitedWithCode(1),
              "Name 'ball' was already used.");
}

TEST(NameTables, EachTableFindsOnlyItsOwnNames) {
  auto third = std::make_unique<NameTable>();
  int in_objects = 0, in_third = 0;
  hash_add_item(&in_objects, "x", Objects_hashtable);
  hash_add_item(&in_third, "x", *third);  // the same name in another table is no duplicate
  EXPECT_EQ(hash_access("x", *third), &in_third);
  EXPECT_EQ(hash_access("x", Objects_hashtable), &in_objects);
  NameEntry *entry = third->buckets[hashfunct("x")];
  hash_init(*third);  // emptying one table leaves the others whole
  EXPECT_EQ(hash_access("x", Objects_hashtable), &in_objects);
  free(entry->name);
  delete entry;
  hash_release("x", Objects_hashtable);  // not an instance
}

// ---- Instance constructors ----

TEST(Instances, AddObjectCopiesTheTypeAndEntersTheScene) {
  ObjectType *type = add_type("ball");
  bgnfg_state = 0;
  ObjectInstance *a = add_object("ball", "ball");  // same name as the type: separate tables
  bgnfg_state = 1;
  ObjectInstance *b = add_object("b2", "ball");
  EXPECT_EQ(a->dlist, type->dlist);
  EXPECT_EQ(a->bgnfg, 0);
  EXPECT_EQ(b->bgnfg, 1);
  EXPECT_EQ(a->face, 0);
  EXPECT_EQ(a->scaled, 0);
  EXPECT_EQ(a->tdisp, nullptr);
  EXPECT_NE(a->name, nullptr);
  EXPECT_EQ(hash_access("ball", Objects_hashtable), a);
  EXPECT_EQ(hash_access("ball", Types_hashtable), type);
  EXPECT_EQ(object_names(), (Names{"b2", "ball"}));
  EXPECT_EQ(TransparentObjList, nullptr);
}

TEST(Instances, TransparentTypesPutInstancesOnTheTransparentList) {
  add_type("glass", 1);
  add_type("stone", 0);
  add_object("g1", "glass");
  add_object("s1", "stone");
  add_object("g2", "glass");
  EXPECT_EQ(object_names(), (Names{"g2", "s1", "g1"}));
  EXPECT_EQ(transparent_names(), (Names{"g2", "g1"}));
}

// An own colour's alpha decides the pass: the instance joins or leaves the
// transparent list in ObjectList's order, as if it had been linked so, while
// its type's flag, which picking reads, stays. One not yet in the scene
// joins the list when it enters.
TEST(Instances, OwnColourMovesAnInstanceBetweenThePasses) {
  add_type("glass", 1);
  add_type("stone", 0);
  ObjectInstance *s1 = add_object("s1", "stone");
  add_object("g1", "glass");
  ObjectInstance *s2 = add_object("s2", "stone");
  ObjectInstance *g2 = add_object("g2", "glass");
  ObjectInstance *later = make_object("later", "stone");
  const float translucent[4] = {0, 0, 1, 0.5f}, opaque[4] = {0, 0, 1, 0.99f};
  scene_set_own_colour(s1, translucent);
  scene_set_own_colour(s2, translucent);
  EXPECT_EQ(transparent_names(), (Names{"g2", "s2", "g1", "s1"}));
  EXPECT_EQ(s2->transparent, 0);
  scene_set_own_colour(g2, opaque);
  scene_clear_own_colour(s2);
  EXPECT_EQ(transparent_names(), (Names{"g1", "s1"}));
  scene_clear_own_colour(g2);
  scene_set_own_colour(later, translucent);
  EXPECT_EQ(transparent_names(), (Names{"g2", "g1", "s1"}));
  scene_link_instance(later);
  EXPECT_EQ(transparent_names(), (Names{"later", "g2", "g1", "s1"}));
  EXPECT_EQ(instance_transparency(s1), 1);
  EXPECT_EQ(instance_transparency(s2), 0);
}

TEST(Instances, MakeObjectIsNamedButNotInTheScene) {
  add_type("ball", 1);
  ObjectInstance *o = make_object("later", "ball");
  EXPECT_EQ(hash_access("later", Objects_hashtable), o);
  EXPECT_EQ(o->transparent, 1);
  EXPECT_EQ(ObjectList, nullptr);
  EXPECT_EQ(TransparentObjList, nullptr);
  EXPECT_FALSE(scene_has_instance(o));
  // Its name is taken from the moment it is made.
  EXPECT_EXIT(TO_STDERR(add_object("later", "ball")), testing::ExitedWithCode(1),
              "^Name 'later' was already used.\n$");
}

TEST(Instances, UnknownTypeStopsTheProgram) {
  add_type("cube");
  add_type("ball");
  EXPECT_EXIT(TO_STDERR(add_object("x", "boat")), testing::ExitedWithCode(1),
              "^Error3b: Unknown type 'boat'\n$");
  QZverbose = 1;
  EXPECT_EXIT(TO_STDERR(add_object("x", "boat")), testing::ExitedWithCode(1),
              "^Error3b: Unknown type 'boat'\nThe types were:\n\tball\n\tcube\n$");
  EXPECT_EXIT(TO_STDERR(make_object("x", "boat")), testing::ExitedWithCode(1),
              "^Error3c: Unknown type 'boat'\n$");
}

TEST(Instances, DuplicateNameIsReportedBeforeAnUnknownType) {
  add_type("ball");
  add_object("b1", "ball");
  for (auto make : {add_object, make_object})
    EXPECT_EXIT(TO_STDERR(make("b1", "boat")), testing::ExitedWithCode(1), "^Name 'b1' was already used.\n$");
}

// ---- Linking and unlinking ----

class SceneLists : public testing::Test {
 protected:
  void SetUp() override {
    add_type("stone");
    add_type("glass", 1);
    for (const char *n : {"a", "b", "c", "d", "e"})
      obj[n[0] - 'a'] = make_object(n, n[0] % 2 ? "glass" : "stone");  // a, c, e transparent
  }
  ObjectInstance *obj[5];
};

TEST_F(SceneLists, LinkPutsNewestFirstAndUnlinkKeepsTheOrder) {
  for (ObjectInstance *o : obj) scene_link_instance(o);
  EXPECT_EQ(object_names(), (Names{"e", "d", "c", "b", "a"}));
  EXPECT_EQ(transparent_names(), (Names{"e", "c", "a"}));

  const struct {
    int which;
    Names all, transparent;
  } steps[] = {
      {2, {"e", "d", "b", "a"}, {"e", "a"}},  // middle of both lists
      {4, {"d", "b", "a"}, {"a"}},            // head of both
      {0, {"d", "b"}, {}},                    // tail of both
      {3, {"b"}, {}},
      {1, {}, {}},
  };
  for (const auto &s : steps) {
    scene_unlink_instance(obj[s.which]);
    EXPECT_EQ(object_names(), s.all) << "after unlinking " << obj[s.which]->name;
    EXPECT_EQ(transparent_names(), s.transparent);
    EXPECT_FALSE(scene_has_instance(obj[s.which]));
    EXPECT_EQ(hash_access(obj[s.which]->name, Objects_hashtable), obj[s.which]);  // still reachable
  }
}

TEST_F(SceneLists, RelinkingGoesToTheHeadAndRepeatsAreHarmless) {
  for (ObjectInstance *o : obj) scene_link_instance(o);
  scene_link_instance(obj[2]);  // already in the scene
  EXPECT_EQ(object_names(), (Names{"e", "d", "c", "b", "a"}));
  scene_unlink_instance(obj[2]);
  scene_unlink_instance(obj[2]);  // already out
  scene_link_instance(obj[2]);
  EXPECT_EQ(object_names(), (Names{"c", "e", "d", "b", "a"}));
  EXPECT_EQ(transparent_names(), (Names{"c", "e", "a"}));
  // The lists are still consistent after reordering: empty them from the tail.
  for (int i : {0, 1, 3, 4, 2}) scene_unlink_instance(obj[i]);
  EXPECT_EQ(ObjectList, nullptr);
  EXPECT_EQ(TransparentObjList, nullptr);
}

TEST_F(SceneLists, ReleasedRecordsCannotBeReachedByName) {
  for (ObjectInstance *o : obj) scene_link_instance(o);
  scene_release_instance(obj[2]);
  EXPECT_EQ(object_names(), (Names{"e", "d", "b", "a"}));
  EXPECT_EQ(transparent_names(), (Names{"e", "a"}));
  EXPECT_EQ(hash_access("c", Objects_hashtable), nullptr);

  ObjectType *glass = static_cast<ObjectType *>(hash_access("glass", Types_hashtable));
  qz3d_typpt = glass;
  scene_release_type(glass);
  EXPECT_EQ(hash_access("glass", Types_hashtable), nullptr);
  EXPECT_EQ(qz3d_typpt, nullptr);  // the builder must not mark a freed record
  EXPECT_STREQ(ObjectTypeList->name, "stone");
  EXPECT_EQ(ObjectTypeList->next, nullptr);
  EXPECT_EXIT(TO_STDERR(make_object("x", "glass")), testing::ExitedWithCode(1), "Error3c: Unknown type 'glass'");
  EXPECT_EXIT(TO_STDERR(add_type("glass")), testing::ExitedWithCode(1), "^Name 'glass' was already used.\n$");
}
