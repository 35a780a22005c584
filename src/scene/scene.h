// Scene model: object types, instances, the name tables and the scene's
// instance lists, the definition builder, definition extents, textured
// picture quads and the instances' trails. Uses core, platform, geometry and image (pictures).
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/geometry.h"  // LightingLeft

constexpr int QZ_HASH_SIZE = 40000;
// A colour with less opacity than this is drawn blended.
constexpr float QZ_OPAQUE_ALPHA = 0.99f;

struct Event;  // timeline/timeline.h
struct TransparentObj;

// What the drawing needs to skip a definition's instances out of view: the
// bounding sphere of its geometry in its own coordinates (radius < 0: not
// known, never skipped) and the lighting state its list leaves behind, which
// a skipped call must still leave.
struct TypeExtent {
  float center[3] = {0, 0, 0};
  float radius = -1;
  LightingLeft left;
};

struct ObjectType {
  int dlist = 0;              // display list holding the compiled geometry
  char *name = nullptr;       // own copy
  int transparent = 0;        // a colour with alpha below 0.99 was set
  TypeExtent extent;          // measured when its list is closed
  // Copies of other definitions compiled into its list: the longest chain of
  // them, and how many lists one playback calls, its own included.
  int nest_depth = 0;
  long long nested_copies = 1;
  long mesh_triangles = 0;    // its list's share of the scene's mesh total
  ObjectType *next = nullptr;
  Event *queued = nullptr;    // the timeline's queued removals of this definition
  unsigned timeline_generation = 0;  // of the timeline that queued them
};

// A time display's own values: the factor on the time it shows, and what its
// list shows now (nothing yet, the first "T=0", or the time shown at its last
// refresh), so that a scene restored to an earlier moment shows it again.
struct TimeDisplayValues {
  float tscale = 1;
  int shown = 0;  // 0 nothing, 1 "T=0", 2 refreshed for shown_at
  float shown_at = 0;
};

struct ObjectInstance {
  int dlist = 0;              // the definition's display list
  unsigned timeline_generation = 0;  // of the timeline the records below belong to
  char *name = nullptr;       // own copy, unique
  // The timeline's records of this instance: queued ones and motions acting
  // on it, records naming it as obj2, and its motions that a newer one of the
  // same kind replaces. Beside the position, so that realizing an event and
  // stepping its motion touch the first two cache lines of the instance.
  Event *queued = nullptr, *moving = nullptr, *as_obj2 = nullptr, *running = nullptr;
  float x = 0, y = 0, z = 0;
  float xrot = 0, yrot = 0, zrot = 0;        // degrees
  float xscale = 0, yscale = 0, zscale = 0;  // used while scaled != 0
  int scaled = 0;             // 0 none, 1 scaled, >1 / <0 highlight countdowns
  int face = 0;               // turn toward the camera about y
  int transparent = 0;
  int bgnfg = 1;              // 1 scene pass, 0 overlay pass
  // 1 while it is drawn in its own colour (below); beside the fields the
  // drawing loop reads for every instance.
  int own_colour = 0;
  TimeDisplayValues *tdisp = nullptr;  // time displays only
  ObjectInstance *next = nullptr;

  // The scene lists' back links, so that an instance leaves the middle of
  // either list without a walk: its predecessor on ObjectList (null at the
  // head and when not in the scene) and its node on TransparentObjList.
  ObjectInstance *prev = nullptr;
  TransparentObj *tnode = nullptr;

  // Its own colour (red, green, blue, alpha), drawn in place of its type's
  // while own_colour is 1; the alpha then decides the pass it is drawn in.
  float colour[4] = {0, 0, 0, 1};
  // How often it was put somewhere at once (placed, moved in no time): a
  // trail breaks there instead of joining the two places.
  unsigned jumps = 0;
};

struct TransparentObj {
  ObjectInstance *obj = nullptr;
  TransparentObj *next = nullptr;
  TransparentObj *prev = nullptr;  // toward the head, for unlinking in place
};

struct NameEntry {
  char *name = nullptr;
  void *value = nullptr;
  NameEntry *next = nullptr;
  // A hash over the whole name and its length, compared before the names
  // themselves: many names share a bucket.
  unsigned hash = 0;
  unsigned length = 0;
};

// Beside a table's buckets, an open-addressed index of the same entries by
// their whole-name hash (objects.cpp keeps it): the specified sum puts names
// that differ only in their last characters into few buckets, and every step
// down a chain is a cache miss. A slot also holds its entry's value and the
// name's first bytes, so looking up a short name reads the slot alone: aligned
// to its size, a slot never straddles two cache lines.
constexpr size_t kSlotNameBytes = 8;
struct alignas(32) NameSlot {
  unsigned hash = 0, length = 0;   // the entry's, so probing past other names reads no entry
  NameEntry *entry = nullptr;      // null: the slot is free
  void *value = nullptr;           // the entry's, kept equal to it
  char head[kSlotNameBytes] = {};  // the name's first bytes, zero-filled
};
struct NameIndex {
  std::vector<NameSlot> slots;  // a power of two of them, at most half in use
  size_t used = 0;
};

// A name table: the buckets of the specified sum, each chain newest first, and
// the table's own index of its entries.
struct NameTable {
  NameEntry *buckets[QZ_HASH_SIZE] = {};
  NameIndex index;
};

// ---- Lists and tables (newest first) ----
extern ObjectType *ObjectTypeList;
extern ObjectInstance *ObjectList;
extern TransparentObj *TransparentObjList;
extern NameTable Types_hashtable;
extern NameTable Objects_hashtable;
extern int N_Types;           // next display-list number to hand out; never reused

// ---- Name tables, instances and the scene lists (objects.cpp) ----
void hash_init(NameTable &table);
int hashfunct(const char *name);                       // bucket 0 .. QZ_HASH_SIZE-1
void *hash_access(const char *name, NameTable &table);  // null when unknown or released
// What a lookup works out from the name alone: a caller that fetches ahead
// and then looks the same name up works it out once and hands it to each step.
struct NameKey {
  unsigned hash, length;
};
NameKey name_key(const char *name);
void *hash_access(const char *name, const NameKey &key, NameTable &table);
// Starts fetching what a later hash_access of the name reads, so that a
// caller with other work before the lookup does not wait on the memory.
void hash_prefetch(const NameKey &key, NameTable &table);
// The lookup itself, once the slot has had time to arrive: hash_access's
// answer, whose record's first two cache lines it starts fetching, so that a
// caller with more to read before it uses the record finds it there.
void *hash_access_fetching(const char *name, const NameKey &key, NameTable &table);
void hash_add_item(void *value, const char *name, NameTable &table);  // duplicate: exit(1)
// Cuts the name off its released record: lookups then return null, while the
// name stays reserved (adding it again is still a duplicate).
void hash_release(const char *name, NameTable &table);

ObjectInstance *add_object(const char *name, const char *type_name);   // enters the scene now
ObjectInstance *make_object(const char *name, const char *type_name);  // enters it by event later
// Puts obj at (x, y, z) times the master scale qz3d_mscale, turned by the
// angles in degrees: the placement every placing operation shares.
void scene_place_instance(ObjectInstance *obj, float x, float y, float z, float xrot, float yrot, float zrot);

// Enter an instance at the head of ObjectList (and TransparentObjList when
// transparent), and take it out of both again, in constant time. Linking an
// instance that is already in the scene, or unlinking one that is not, does nothing.
void scene_link_instance(ObjectInstance *obj);
void scene_unlink_instance(ObjectInstance *obj);
bool scene_has_instance(const ObjectInstance *obj);
// 1 when the instance is drawn blended, from TransparentObjList: its own
// colour's alpha decides while it has one, else its type's flag.
inline int instance_transparency(const ObjectInstance *obj) {
  if (obj->own_colour) return obj->colour[3] < QZ_OPAQUE_ALPHA ? 1 : 0;
  return obj->transparent;
}
// Its own colour from now on, or its type's again; an instance in the scene
// moves between the opaque and the blended pass at once.
void scene_set_own_colour(ObjectInstance *obj, const float rgba[4]);
void scene_clear_own_colour(ObjectInstance *obj);
// The instance of that name now in the scene (not one placed for a later
// time, nor one removed), or null.
ObjectInstance *scene_instance_named(const char *name);
// The same for what a lookup of the name in Objects_hashtable gave.
ObjectInstance *scene_instance_found(void *found);
// Release records for good: unlink, cut the name off (it stays reserved) and
// free. The type's display list is left to the caller.
void scene_release_instance(ObjectInstance *obj);
void scene_release_type(ObjectType *type);

// Frees every type, instance and name entry and empties the lists, then puts
// the definition builder back to its start; display lists die with the
// context. The timeline must have let go of its instances first.
void scene_reset();
// Deletes every display list handed out from N_Types so far (definitions,
// text, time displays, picture bindings), for a scene that is about to be
// read again while the context lives on.
void scene_delete_lists();

// ---- Trails (trails.cpp) ----
// A trail is a line through an instance's positions over the last length
// simulation seconds. Points are sampled once per frame on the simulation
// clock and kept at most QZ_TRAIL_POINTS a trail, at least length /
// (QZ_TRAIL_POINTS - 2) apart in time and a twentieth of the instance's size
// apart in space, so that a trail's memory depends on neither the run's
// length nor the frame rate.
constexpr size_t QZ_TRAIL_POINTS = 32;
struct TrailPoint {
  double t;
  float x, y, z;
  int breaks;  // the line does not join it to the point before (a jump, a return to the scene)
};
struct TrailStyle {
  float rgb[3] = {1, 1, 1};
  float length = 10;  // simulation seconds
};
struct Trail {
  ObjectInstance *obj = nullptr;
  TrailStyle style;
  int on = 1;              // 0: kept out of its type's trails
  float min_step = 0;      // distance below which a point is not kept
  unsigned jumps = 0;      // obj->jumps when it was last sampled
  int broken = 0;          // the next point starts a new piece of line
  // A ring, oldest first from ring[first]; it grows up to QZ_TRAIL_POINTS.
  std::vector<TrailPoint> ring;
  size_t first = 0, count = 0;
  // Copies that spare each frame's sampling a look into the ring: the newest
  // point, and the time of the point whose age next lets an old one go.
  TrailPoint last{};
  double watch = INFINITY;
  const TrailPoint &point(size_t k) const {
    size_t at = first + k;
    return ring[at < ring.size() ? at : at - ring.size()];
  }
};
// Every instance of a type has a trail, unless one of its own says off.
struct TrailKind {
  int dlist;
  TrailStyle style;
};
struct TrailSet {
  std::vector<Trail> trails;  // in the order they began
  std::vector<TrailKind> kinds;
  std::unordered_map<const ObjectInstance *, size_t> index;  // into trails
};
extern TrailSet QZ_trails;

// Trails on and off, for one instance or for every instance of a type
// (those placed later included).
void trail_on(ObjectInstance *obj, const TrailStyle &style);
void trail_off(ObjectInstance *obj);
void kind_trail_on(const ObjectType *type, const TrailStyle &style);
void kind_trail_off(const ObjectType *type);
// Once per frame, after the motions: the positions at Tnow.
void sample_trails();
// Where the trail's newest piece of line ends now: its instance, when that is
// in the scene and has not jumped since the last point.
bool trail_reaches_instance(const Trail &trail);
// The instance's record is being released.
void trail_forget(const ObjectInstance *obj);
void trails_reset();

// ---- Copies of the scene (objects.cpp) ----
// What a seek back restores of the scene: a copy of every named instance
// (in the scene in ObjectList's order, or waiting to enter, or taken out),
// the names cut off released records, and the definitions of the moment. The
// definitions themselves are not copied: their display lists cannot be, so a
// restore keeps the records alive and drops only those defined since. Taken
// and restored with no definition open.
struct InstanceCopy {
  ObjectInstance record;  // its name, links and time-display value are not its own
  std::string name;
  bool time_display = false;
  TimeDisplayValues tdisp;
};
struct SceneCopy {
  std::vector<const ObjectInstance *> originals;  // the copied records, as they were then
  std::vector<InstanceCopy> instances;            // beside originals
  size_t in_scene = 0;                            // the first in_scene are ObjectList's, in order
  std::vector<std::string> released_instances;
  std::vector<ObjectType *> types;                // ObjectTypeList's order
  std::vector<std::string> released_types;
  int n_types = 1;
  unsigned long long type_releases = 0;
  TrailSet trails;  // each trail's obj is 1 + its instance's place in instances
};
SceneCopy scene_copy();
// Definitions released since the copy took their lists with them; such a
// copy can no longer be restored.
bool scene_copy_restorable(const SceneCopy &copy);
// Replaces every instance and both name tables with the copy's, releases the
// definitions made since (and deletes every display list handed out since,
// whoever owns it) and hands out list numbers from the copy's on. An instance
// the scene still has under the copy's name keeps its record, with the
// copy's values written over it. Returns the record of each copied one,
// beside copy.originals.
std::vector<ObjectInstance *> scene_restore(const SceneCopy &copy);

// ---- Definition builder (builder.cpp) ----
extern int qz_defobj_state;       // 1 while a definition is open
extern ObjectType *qz3d_typpt;    // definition most recently begun (null once released)
extern int qz3dshape;             // open batch: 0 none, 1 GL_TRIANGLES, 2 GL_QUADS
extern float qz3d_rgb[4];         // current colour; carried across definitions
extern int qz3d_newcolor;         // qz3d_rgb still has to be emitted as material
extern int qz3d_face;             // camera-facing flag for the next instance
extern float qz3d_scale;          // vertex scale of the open definition
extern float qz3d_offset[3];      // vertex offset of the open definition
extern float qz3d_mscale;         // master scale, copied at each begin
extern float qz3d_moffset[3];     // master offset, copied at each begin
// The box holding the open definition's geometry, while all of it is known:
// qz3d_extent_known drops to 0 once geometry the builder does not place
// itself (lines, pictures, text, nested lists) may have gone in.
extern float qz3d_extent_lo[3], qz3d_extent_hi[3];
extern int qz3d_extent_known;
extern LightingLeft qz3d_left;  // what the open list leaves in the lighting state

void builder_reset();  // the builder's variables only
// The builder's variables as one record, for a copy of the scene's moment.
struct BuilderState {
  int defobj_state, shape, newcolor, face, extent_known;
  ObjectType *typpt;
  float rgb[4], scale, offset[3], mscale, moffset[3], extent_lo[3], extent_hi[3];
  LightingLeft left;
};
BuilderState builder_state();
void set_builder_state(const BuilderState &b);
// A new opaque type named in Types_hashtable (duplicate: exit(1)), at the head
// of ObjectTypeList, owning display list N_Types, which is then advanced.
ObjectType *add_object_type(const char *name);
ObjectType *QZ3D_Define_Object_Begin(const char *name);
// Whether a copy of inner may be compiled into the open definition; when it
// may, inner is counted into the open one's depth and copies, else one line
// says why not. A definition cannot contain itself, nor nest deeper than the
// matrix stack holds while an instance is drawn, nor make more list calls
// than a frame can afford.
bool QZ3D_Admit_Nested(const ObjectType *inner);
// Closes the definition and builds the textures of the pictures it first showed.
void QZ3D_Define_Object_End();
// Closes the definition's list only; the caller builds the textures.
void QZ3D_Close_Definition();
void QZ3D_Set_Color(float red, float green, float blue, float alpha);
void QZ3D_Add_Triangle(int sides, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                       float y3, float z3);
void QZ3D_Add_Quad(int sides, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                   float z3, float x4, float y4, float z4);
// The same for corners already scaled and offset, as the script's vertex tags
// keep them; these also print the face normal ("tvec") above verbosity 100.
void QZ3D_Add_Placed_Triangle(int sides, const float p[3][3]);
void QZ3D_Add_Placed_Quad(int sides, const float p[4][3]);
// Ends the open triangle or quad batch, if any, before other geometry goes
// into the open definition (images, lines, meshes); that geometry leaves the
// definition's extent unknown.
void QZ3D_End_Batch();
// Emits qz3d_rgb as the front diffuse material when it has changed, ending the
// open batch first; report prints the colour above verbosity 100.
void QZ3D_Emit_Color(bool report);
void QZ3D_Change_Object_Scale(float factor);
void QZ3D_Set_Scale(float scale);
void QZ3D_Change_Object_Offset(float dx, float dy, float dz);
void QZ3D_Set_Offset(float x, float y, float z);

// ---- Definition extents (extent.cpp) ----
// Gives a type whose closed list draws only within the box lo..hi (its own
// coordinates) the sphere about that box, so that the scene pass can skip its
// instances out of view, and the lighting state left, which its builder
// recorded as it compiled the list. An empty box leaves the extent unknown.
void measure_type_extent(ObjectType *type, const float lo[3], const float hi[3], const LightingLeft &left);
// The measured extents of the types, indexed by display list (null: none known).
std::vector<const TypeExtent *> extents_by_list();
// The radius about o's origin of a sphere that holds o's geometry of extent e
// at every angle and at o's scale: turning an instance moves its sphere's
// centre about the instance's origin.
float instance_reach(const ObjectInstance *o, const TypeExtent &e);
struct BoundingSphere {
  float centre[3] = {0, 0, 0};
  float radius = 0;
};
// The sphere about the box that holds every given instance's sphere (at
// least one instance given); an instance of a type without a known extent
// counts as its origin alone.
BoundingSphere instances_sphere(const std::vector<const ObjectInstance *> &instances);
// The instances of the scene pass (bgnfg 1), newest first; the overlay's are
// in screen coordinates.
std::vector<const ObjectInstance *> scene_pass_instances();

// ---- Textured picture quads (picture_quads.cpp) ----
struct Image;
// The picture for an image quad of the open definition: ends the open batch,
// reads the picture and gives a newly read one its binding list number.
Image *QZimage_for_quad(const char *name);
// Compiles one textured quad; corner k has texture point st[k] and position
// xyz[k], which is scaled and offset like triangle vertices.
void QZimage_emit_quad(const Image *image, const float st[4][2], const float xyz[4][3]);
void QZ3d_Define_Image(const char *name, float s1, float t1, float x1, float y1, float z1, float s2, float t2,
                       float x2, float y2, float z2, float s3, float t3, float x3, float y3, float z3, float s4,
                       float t4, float x4, float y4, float z4);

// ---- One-tag primitive definitions (builder.cpp) ----
void QZ3D_Define_Sphere(const char *name, int nhemi, float radius, int nslices, int nlayers, float red,
                        float green, float blue, float transp);
void QZ3D_Define_Cylinder(const char *name, float radius, int nslices, float height, float red, float green,
                          float blue, float transp);
void QZ3D_Define_Disk(const char *name, float radius, int nsegs, float red, float green, float blue,
                      float transp, int fill, float thickness, float angle, float direction);
void QZ3D_Define_Disk_XY(const char *name, float radius, int nsegs, float red, float green, float blue,
                         float transp, int fill, float thickness, float angle, float direction);
void QZ3D_Define_Box(const char *name, float length, float width, float height, float red, float green,
                     float blue, float transp);
