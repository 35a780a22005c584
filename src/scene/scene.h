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
