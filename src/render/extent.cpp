// The extent of a definition, settled once when its list is closed, so that
// the scene pass can skip instances that lie wholly out of view.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/render.h"
#include "scene/scene.h"

namespace {

// Values set before the playback, so that what the list sets shows as a change.
constexpr float kMarkDiffuse[4] = {0.123f, 0.456f, 0.789f, 0.5f};
constexpr float kMarkNormal[3] = {0.267f, 0.535f, 0.802f};

// Every other piece of state a list could leave changed for what follows.
std::vector<float> watched_state() {
  std::vector<float> v;
  auto add = [&](const float *p, int n) { v.insert(v.end(), p, p + n); };
  float f[4];
  glGetFloatv(GL_CURRENT_COLOR, f), add(f, 4);
  glGetFloatv(GL_LINE_WIDTH, f), add(f, 1);
  glGetFloatv(GL_POINT_SIZE, f), add(f, 1);
  GLint texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  v.push_back(float(texture));
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    for (GLenum what : {GL_AMBIENT, GL_SPECULAR, GL_EMISSION}) glGetMaterialfv(face, what, f), add(f, 4);
    glGetMaterialfv(face, GL_SHININESS, f), add(f, 1);
  }
  glGetMaterialfv(GL_BACK, GL_DIFFUSE, f), add(f, 4);
  for (GLenum cap : {GL_LIGHTING, GL_TEXTURE_2D, GL_BLEND, GL_FOG, GL_CULL_FACE, GL_DEPTH_TEST, GL_LINE_SMOOTH,
                     GL_COLOR_MATERIAL, GL_NORMALIZE})
    v.push_back(glIsEnabled(cap) ? 1.0f : 0.0f);
  return v;
}

// Writes are masked and every vertex lands outside the clip volume (x = 2w),
// so the playback changes state without drawing anything.
void load_blind_view() {
  static const float all_right[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1};
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(all_right);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDepthMask(GL_FALSE);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, kMarkDiffuse);
  glNormal3fv(kMarkNormal);
}

void drop_blind_view() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// What the playback left in the two marked pieces of state.
void read_left_state(TypeExtent &e) {
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, e.diffuse);
  glGetFloatv(GL_CURRENT_NORMAL, e.normal);
  e.sets_diffuse = !std::equal(e.diffuse, e.diffuse + 4, kMarkDiffuse);
  e.sets_normal = !std::equal(e.normal, e.normal + 3, kMarkNormal);
}

// The sphere about the box, a little larger than rounding could make it.
void set_sphere(const float lo[3], const float hi[3], TypeExtent &e) {
  float r2 = 0;
  for (int a = 0; a < 3; a++) {
    e.center[a] = (lo[a] + hi[a]) / 2;
    r2 += (hi[a] - e.center[a]) * (hi[a] - e.center[a]);
  }
  float reach = std::sqrt(r2);
  e.radius = reach + 1e-4f * (reach + std::fabs(e.center[0]) + std::fabs(e.center[1]) + std::fabs(e.center[2])) +
             1e-6f;
}

}  // namespace

void measure_type_extent(ObjectType *type, const float lo[3], const float hi[3]) {
  TypeExtent &e = type->extent;
  e = TypeExtent{};
  if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return;  // no geometry
  GLint mode = 0;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  if (mode != GL_RENDER) return;  // someone else's selection or feedback is running
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  load_blind_view();
  std::vector<float> before = watched_state();
  glCallList(GLuint(type->dlist));
  if (watched_state() == before) {
    set_sphere(lo, hi, e);
    read_left_state(e);
  }
  drop_blind_view();
  glPopAttrib();
}
