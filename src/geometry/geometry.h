// Geometry primitives: the meshes of spheres, cylinders, boxes and disks, face
// normals, and the lighting state compiled calls leave behind. Each mesh
// routine sets its own material and opens and closes its own glBegin block,
// so it can be compiled into any display list; the calls that compile lists
// go through a recording pass-through an exporter can read back. Uses core.
#pragma once

#include <map>
#include <vector>

// The lighting state that a run of compiled GL calls leaves for what is drawn
// after it: the last front diffuse material and the last normal it set.
struct LightingLeft {
  int sets_diffuse = 0;
  float diffuse[4] = {0, 0, 0, 0};
  int sets_normal = 0;
  float normal[3] = {0, 0, 0};
};
// What the meshes emitted since the caller last cleared it.
extern LightingLeft QZ_mesh_left;
void geometry_reset();
// Triangles the scene's meshes hold now; every mesh counts its own in, up to
// a total for the whole scene, beyond which meshes are cut short.
extern long QZ_mesh_triangles;
// A definition holding n of them was deleted.
void mesh_triangles_released(long n);
// Emit the front diffuse material or the normal and record it in left.
void emit_diffuse(LightingLeft &left, const float colour[4]);
void emit_normal(LightingLeft &left, const float n[3]);
// left as it stands after what later leaves on top of it.
void add_lighting_left(LightingLeft &left, const LightingLeft &later);

// Unit normal of the triangle a, b, c (counter-clockwise front), and of the
// cross product u x w; a zero vector is reported and left as it is.
void normOFtriangle(const float a[3], const float b[3], const float c[3], float normal[3]);
void normcrossprod(const float u[3], const float w[3], float normal[3]);

// Current normal: v scaled to unit length.
void MYglNormal3fv(const float v[3]);

// nhemi 1: the +z half; 2: the whole sphere (every further half is another -z half).
void MakeSphere(int nhemi, const float colour[4], float radius, int nlayers, int nslices);
// Closed cylinder along y, centred on the origin.
void Makecylinder(const float colour[4], float radius, float height, int nslices);
// Extent along z (length), x (width) and y (height), centred on (cx, cy, cz).
void Makebox(const float colour[4], float length, float width, float height, float cx, float cy, float cz);
// Sector of angle degrees centred on direction degrees; fill 0 outline only,
// 1 filled only, 2 filled with a contrasting outline, 3+ filled with a same-colour outline.
void MakeDisk(const float colour[4], float radius, int nsegs, int fill, float thickness, float angle,
              float direction);        // in the x-z plane
void MakeDisk_inXY(const float colour[4], float radius, int nsegs, int fill, float thickness, float angle,
                   float direction);   // in the x-y plane

// ---- Recording the compiled lists ----
// The GL calls that compile definitions, text and time displays go through
// these, which pass them on and, while QZ_recording is 1, also keep what each
// list holds as plain batches, so that an exporter can read a definition's
// geometry back. GL state as the calls leave it carries from list to list,
// as it does while they are compiled.
struct RecordedVertex {
  float p[3];
  float n[3];
  float st[2];
};
struct RecordedBatch {
  int mode = 0;          // GL primitive; -1: a call of list `call`
  int call = 0;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // of the call, column-major
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float emission[4] = {0, 0, 0, 1};
  float line_width = 1;
  const void *picture = nullptr;  // the Image a textured batch shows
  std::vector<RecordedVertex> v;
};
struct RecordedList {
  std::vector<RecordedBatch> batches;
};
extern int QZ_recording;
void list_record_reset();
// By list number; a list compiled again replaces its record.
extern std::map<int, RecordedList> QZ_recorded_lists;
void QZglNewList(int list);
void QZglEndList();
void QZglBegin(int mode);
void QZglEnd();
void QZglVertex3f(float x, float y, float z);
void QZglVertex3fv(const float v[3]);
void QZglNormal3fv(const float n[3]);
void QZglTexCoord2f(float s, float t);
void QZglMaterialfv(int face, int pname, const float v[4]);
void QZglLineWidth(float width);
// Calls another list where the matrix ops below place it (only the
// translations and rotations nested copies use).
void QZglCallList(int list);
void QZglPushMatrix();
void QZglPopMatrix();
void QZglTranslatef(float x, float y, float z);
void QZglRotatef(float angle, float x, float y, float z);
// The picture whose texture the next batches show (null: none).
void QZrecord_picture(const void *image);
