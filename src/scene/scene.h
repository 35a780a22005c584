// Scene model: object types, instances, the name tables, the definition
// builder and the scene operations through which the scene is changed.
#pragma once

constexpr int QZ_HASH_SIZE = 40000;

struct ObjectType {
  int dlist = 0;              // display list holding the compiled geometry
  char *name = nullptr;       // own copy
  int transparent = 0;        // a colour with alpha below 0.99 was set
  ObjectType *next = nullptr;
};

struct ObjectInstance {
  int dlist = 0;              // the definition's display list
  char *name = nullptr;       // own copy, unique
  float x = 0, y = 0, z = 0;
  float xrot = 0, yrot = 0, zrot = 0;        // degrees
  float xscale = 0, yscale = 0, zscale = 0;  // used while scaled != 0
  int scaled = 0;             // 0 none, 1 scaled, >1 / <0 highlight countdowns
  int face = 0;               // turn toward the camera about y
  int transparent = 0;
  int bgnfg = 1;              // 1 scene pass, 0 overlay pass
  float *tdisp = nullptr;     // time displays only
  ObjectInstance *next = nullptr;
};

struct TransparentObj {
  ObjectInstance *obj = nullptr;
  TransparentObj *next = nullptr;
};

struct NameEntry {
  char *name = nullptr;
  void *value = nullptr;
  NameEntry *next = nullptr;
};

// ---- Lists and tables (newest first) ----
extern ObjectType *ObjectTypeList;
extern ObjectInstance *ObjectList;
extern TransparentObj *TransparentObjList;
extern NameEntry *Types_hashtable[QZ_HASH_SIZE];
extern NameEntry *Objects_hashtable[QZ_HASH_SIZE];
extern int N_Types;           // next display-list number to hand out; never reused

// ---- Name tables and instances ----
void hash_init(NameEntry **table);
int hashfunct(const char *name);                       // bucket 0 .. QZ_HASH_SIZE-1
void *hash_access(const char *name, NameEntry **table);  // null when unknown or released
void hash_add_item(void *value, const char *name, NameEntry **table);  // duplicate: exit(0)
// Cuts the name off its released record: lookups then return null, while the
// name stays reserved (adding it again is still a duplicate).
void hash_release(const char *name, NameEntry **table);

ObjectInstance *add_object(const char *name, const char *type_name);   // enters the scene now
ObjectInstance *make_object(const char *name, const char *type_name);  // enters it by event later

// Enter an instance at the head of ObjectList (and TransparentObjList when
// transparent), and take it out of both again, in constant time. Linking an
// instance that is already in the scene, or unlinking one that is not, does nothing.
void scene_link_instance(ObjectInstance *obj);
void scene_unlink_instance(ObjectInstance *obj);
bool scene_has_instance(const ObjectInstance *obj);
// Release records for good: unlink, cut the name off (it stays reserved) and
// free. The type's display list is left to the caller.
void scene_release_instance(ObjectInstance *obj);
void scene_release_type(ObjectType *type);

// ---- Definition builder ----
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

ObjectType *QZ3D_Define_Object_Begin(const char *name);
void QZ3D_Define_Object_End();
void QZ3D_Set_Color(float red, float green, float blue, float alpha);
void QZ3D_Add_Triangle(int sides, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                       float y3, float z3);
void QZ3D_Add_Quad(int sides, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                   float z3, float x4, float y4, float z4);
// Ends the open triangle or quad batch, if any, before other geometry goes
// into the open definition (images, lines, meshes).
void QZ3D_End_Batch();
void QZ3D_Change_Object_Scale(float factor);
void QZ3D_Set_Scale(float scale);
void QZ3D_Change_Object_Offset(float dx, float dy, float dz);
void QZ3D_Set_Offset(float x, float y, float z);

void normOFtriangle(const float a[3], const float b[3], const float c[3], float normal[3]);
void normcrossprod(const float u[3], const float w[3], float normal[3]);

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
