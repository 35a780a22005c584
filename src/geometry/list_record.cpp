// The recording pass-through of the list-compiling GL calls.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "geometry/geometry.h"

// Mirrors the list-compiling GL calls in one shared state, so that a list's contents can be read
// back as batches. Each wrapper makes the GL call, then updates that state. Material, normal, line
// width and matrix are followed even while recording is off, whereas corners and batches are kept
// only between QZglNewList and QZglEndList with QZ_recording set.
int QZ_recording = 0;
std::map<int, RecordedList> QZ_recorded_lists;

namespace {

// What the recorded calls have set so far, and the list and batch open now.
struct RecordState {
  RecordedList *list = nullptr;
  RecordedBatch current;  // state for the next batch; v holds the open batch's corners
  bool open = false;
  float normal[3] = {0, 0, 1};
  float st[2] = {0, 0};
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::array<float, 16>> stack;
};
RecordState state;

bool recording_list() { return QZ_recording && state.list; }

}  // namespace

void list_record_reset() {
  QZ_recording = 0;
  QZ_recorded_lists.clear();
  // Also drops the list pointer, which would otherwise point into the map just cleared.
  state = {};
}

// A list is compiled from the identity: what a call places it with is the caller's.
void QZglNewList(int list) {
  glNewList(GLuint(list), GL_COMPILE);
  state.stack.clear();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(identity, identity + 16, state.matrix);
  if (!QZ_recording) return;
  // A std::map never moves its elements, so this pointer stays valid while other lists are added.
  state.list = &QZ_recorded_lists[list];
  state.list->batches.clear();
}

void QZglEndList() {
  glEndList();
  state.list = nullptr;
}

void QZglBegin(int mode) {
  glBegin(GLenum(mode));
  state.current.mode = mode;
  state.current.v.clear();
  state.open = true;
}

void QZglEnd() {
  glEnd();
  state.open = false;
  // The batch is pushed as a copy, so material, line width and picture carry on into the next one.
  // It takes the values standing here, at the end of the block; a block without corners leaves no
  // batch.
  if (recording_list() && !state.current.v.empty()) state.list->batches.push_back(state.current);
  state.current.v.clear();
}

void QZglVertex3f(float x, float y, float z) {
  glVertex3f(x, y, z);
  if (!recording_list() || !state.open) return;
  RecordedVertex v{{x, y, z}, {state.normal[0], state.normal[1], state.normal[2]}, {state.st[0], state.st[1]}};
  state.current.v.push_back(v);
}

void QZglVertex3fv(const float v[3]) { QZglVertex3f(v[0], v[1], v[2]); }

void QZglNormal3fv(const float n[3]) {
  glNormal3fv(n);
  std::copy(n, n + 3, state.normal);
}

void QZglTexCoord2f(float s, float t) {
  glTexCoord2f(s, t);
  state.st[0] = s, state.st[1] = t;
}

void QZglMaterialfv(int face, int pname, const float v[4]) {
  glMaterialfv(GLenum(face), GLenum(pname), v);
  // GL_FRONT and GL_FRONT_AND_BACK both count as the front material.
  if (face == GL_BACK) return;
  if (pname == GL_DIFFUSE) std::copy(v, v + 4, state.current.diffuse);
  if (pname == GL_EMISSION) std::copy(v, v + 4, state.current.emission);
}

void QZglLineWidth(float width) {
  glLineWidth(width);
  state.current.line_width = width;
}

void QZglCallList(int list) {
  glCallList(GLuint(list));
  if (!recording_list()) return;
  RecordedBatch call;
  call.mode = -1;
  call.call = list;
  // Only calls carry the matrix; corners are stored as given.
  std::copy(state.matrix, state.matrix + 16, call.matrix);
  state.list->batches.push_back(call);
}

void QZglPushMatrix() {
  glPushMatrix();
  std::array<float, 16> m;
  std::copy(state.matrix, state.matrix + 16, m.begin());
  state.stack.push_back(m);
}

void QZglPopMatrix() {
  glPopMatrix();
  // With nothing pushed since QZglNewList, the matrix stays as it is.
  if (state.stack.empty()) return;
  std::copy(state.stack.back().begin(), state.stack.back().end(), state.matrix);
  state.stack.pop_back();
}

namespace {

// matrix = matrix * m, both column-major.
void multiply_matrix(const float m[16]) {
  float out[16];
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) {
      float sum = 0;
      // The newest operation goes on the right, as in GL: translate by (5,0,0), turn 90 degrees
      // about z, translate by (1,0,0), and the origin lands at (5,1,0).
      for (int k = 0; k < 4; k++) sum += state.matrix[k * 4 + r] * m[c * 4 + k];
      out[c * 4 + r] = sum;
    }
  std::copy(out, out + 16, state.matrix);
}

}  // namespace

void QZglTranslatef(float x, float y, float z) {
  glTranslatef(x, y, z);
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  multiply_matrix(m);
}

// The rotation glRotatef makes, about the unit axis.
void QZglRotatef(float angle, float x, float y, float z) {
  glRotatef(angle, x, y, z);
  float len = std::sqrt(x * x + y * y + z * z);
  // A zero axis cannot be normalised, so the recorded matrix is left alone.
  if (len == 0) return;
  x /= len, y /= len, z /= len;
  double a = double(angle) * 3.14159265358979 / 180;
  float c = float(std::cos(a)), s = float(std::sin(a)), t = 1 - c;
  // Each row written here is one column of the matrix.
  const float m[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                       t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                       t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                       0,                 0,                 0,                 1};
  multiply_matrix(m);
}

// Only the pointer is kept, and it stays in force until the next call.
void QZrecord_picture(const void *image) { state.current.picture = image; }
