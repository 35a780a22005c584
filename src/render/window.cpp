// The viewer window, its OpenGL context, the fixed lighting and fog state, and
// the two loaders of the camera (lens and view).
#include "render/render.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>

#include "core/settings.h"
#include "platform/platform.h"

// Holds no real pointer: null until QZinitWindow has opened a window, then the value 1 as a mere
// marker, so it may be tested but not dereferenced.
void *QZwin = nullptr;
void *QZdpy = nullptr;
int QZsizeHints[2] = {0, 0};
const char *const QZ_window_title = "VuzorA-Zeraru";

// The fourth number is w, by which GL divides the other three. With 1 the light stands at the
// given point; light one's 0.9 puts it at about (0, 33333, -44444).
const float lightZeroPosition[4] = {5000.0f, 50000.0f, -5000.0f, 1.0f};
const float lightZeroColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float lightOnePosition[4] = {0.0f, 30000.0f, -40000.0f, 0.9f};
const float lightOneColor[4] = {0.7f, 0.7f, 0.6f, 1.0f};
const float lightTwoPosition[4] = {0.0f, 0.0f, 100000.0f, 1.0f};
const float lightTwoColor[4] = {0.7f, 0.7f, 0.8f, 1.0f};

// Clears the records only; it does not close a window that is still open.
void render_reset() {
  QZwin = QZdpy = nullptr;
  QZsizeHints[0] = QZsizeHints[1] = 0;
  draw_reset();
  antialias_reset();
}

namespace {

const char *open_failure_text(PlatformOpenResult r) {
  switch (r) {
    case PO_REGISTER_CLASS: return "Failed To Register The Window Class.";
    case PO_CREATE_WINDOW: return "Window Creation Error.";
    case PO_DEVICE_CONTEXT: return "Can't Create A GL Device Context.";
    case PO_CHOOSE_FORMAT: return "Can't Find A Suitable PixelFormat.";
    case PO_SET_FORMAT: return "Can't Set The PixelFormat.";
    case PO_CREATE_CONTEXT: return "Can't Create A GL Rendering Context.";
    case PO_MAKE_CURRENT: return "Can't Activate The GL Rendering Context.";
    case PO_OK: break;
  }
  return "";
}

// Needs a current GL context. Positions are left to QZsetCameraPosition, because GL transforms
// them by the view loaded at the time of the call. Lights one and two get no specular colour and
// GL's default for them is black, so only light zero makes highlights.
void set_lights() {
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightZeroColor);
  glLightfv(GL_LIGHT0, GL_SPECULAR, lightZeroColor);
  // Brightness is divided by 1 + 1e-6 * distance, as the constant term stays at its default of 1:
  // at the origin, some 50500 units from light zero, about 95% is left.
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 1e-6f);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, lightOneColor);
  glLightfv(GL_LIGHT2, GL_DIFFUSE, lightTwoColor);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHT2);
  glEnable(GL_LIGHTING);
}

void set_fog() {
  glEnable(GL_FOG);
  // The share of its own colour a fragment keeps is exp(-(density * distance)^2), so at a distance
  // of 1 / density about 37% is left.
  glFogi(GL_FOG_MODE, GL_EXP2);
  glFogf(GL_FOG_DENSITY, fog_density);
  glFogfv(GL_FOG_COLOR, fogColor);
  glHint(GL_FOG_HINT, GL_DONT_CARE);
}

void open_window_or_exit(int width, int height, int samples) {
  PlatformOpenResult r = platform_open_window(width, height, QZ_window_title, samples);
  if (r == PO_OK) return;
  platform_message_box("ERROR", open_failure_text(r));
  platform_exit(1);
}

// A multisampled framebuffer object where the driver offers one; otherwise a
// window asked for samples of its own.
void open_antialiasing(int width, int height) {
  int w = 0, h = 0;
  platform_window_client_size(&w, &h);
  if (QZ_antialias_open(QZ_msaa_samples, w, h)) return;
  // GL state set in the first window would not carry over to the second one's context, so this
  // choice comes before QZinitLighting.
  platform_close_window();
  open_window_or_exit(width, height, QZ_msaa_samples);
  // Getting no samples is not fatal: the window stays in use and only the warning is printed.
  if (platform_window_samples() == 0)
    printf("Warning: No %d-sample anti-aliasing available; drawing without it.\n", QZ_msaa_samples);
}

}  // namespace

void QZinitWindow(int width, int height, int, char **) {
  QZsizeHints[0] = width;
  QZsizeHints[1] = height;
  // The first window asks for no samples, since the framebuffer object tried next would hold them
  // itself.
  open_window_or_exit(width, height, 0);
  if (QZ_msaa_samples > 0) open_antialiasing(width, height);
  // SDL windows have no frame of ours to adjust for: the outer size is the client size.
  platform_window_client_size(&QZsizeHints[0], &QZsizeHints[1]);
  QZwin = QZdpy = reinterpret_cast<void *>(1);
}

void QZinitLighting() {
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  set_lights();
  if (enable_fog) set_fog();
  // Blending stays off until the transparent pass; with no destination alpha
  // this adds the source onto what is drawn.
  glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
  if (BLEND) {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    // Replaces the blend function set above: a source alpha of 0.25 gives a quarter source and
    // three quarters of what is already drawn.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
  }
}

// Leaves the projection matrix as the current one; QZsetCameraPosition switches back to the
// modelview.
void QZsetViewBox(float fov, float aspect, float near_z, float far_z) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(double(fov), double(aspect * AspectAngle), double(near_z), double(far_z));
}

void QZsetCameraPosition(float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy,
                         float uz) {
  glMatrixMode(GL_MODELVIEW);
  gluLookAt(ex, ey, ez, ax, ay, az, ux, uy, uz);
  // Re-specified under the new view so that the lights stay fixed in the world.
  glLightfv(GL_LIGHT0, GL_POSITION, lightZeroPosition);
  glLightfv(GL_LIGHT1, GL_POSITION, lightOnePosition);
  glLightfv(GL_LIGHT2, GL_POSITION, lightTwoPosition);
}

void QZsetBackground() { glClearColor(clrcolor[0], clrcolor[1], clrcolor[2], 1.0f); }

// Each glGetError call returns one recorded error and clears it, so the loop runs until none is
// left. The tag is only printed, to tell call sites apart.
int snifferrors(int tag) {
  int count = 0;
  for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError()) {
    printf("GL error %d: %s\n", tag, reinterpret_cast<const char *>(gluErrorString(err)));
    count++;
  }
  return count;
}

// The projection is not reloaded here, so the new proportions show only once the lens is set
// again.
void QZ_WndProc_size(int width, int height) {
  if (QZverbose > 0) printf("resized window %d %d\n", width, height);
  WindowSizeX = width;
  WindowSizeY = height;
  glViewport(0, 0, width, height);
  QZ_antialias_resize(width, height);
}

void QZ3D_Set_Camera_Lens(float fov, float minZ, float maxZ) {
  CameraPosition.fov = fov;
  CameraPosition.minZ = minZ;
  CameraPosition.maxZ = maxZ;
  QZsetViewBox(fov, static_cast<float>(WindowSizeX) / static_cast<float>(WindowSizeY), minZ, maxZ);
}

void QZ3D_Set_Camera(float fov, float minZ, float maxZ, float cx, float cy, float cz, float px, float py, float pz) {
  QZ3D_Set_Camera_Lens(fov, minZ, maxZ);
  CameraPosition.cx = cx;
  CameraPosition.cy = cy;
  CameraPosition.cz = cz;
  CameraPosition.px = px;
  CameraPosition.py = py;
  CameraPosition.pz = pz;
  QZsetCameraPosition(cx, cy, cz, px, py, pz, 0, 1, 0);
  // The look-at above multiplies whatever view was loaded; the next frame
  // reloads it cleanly from the record, so two camera blocks do not compound.
  CameraPosition.moved = 1;
}

namespace {

// The order of these two tables is the index order of DrawingState's material array; saving and
// restoring both rely on it.
constexpr GLenum material_faces[2] = {GL_FRONT, GL_BACK};
constexpr GLenum material_params[5] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS};

}  // namespace

DrawingState QZ_drawing_state() {
  // Zeroed first because GL writes a single value for shininess but four for each material colour.
  DrawingState s = {};
  for (int f = 0; f < 2; f++)
    for (int p = 0; p < 5; p++) glGetMaterialfv(material_faces[f], material_params[p], s.material[f][p]);
  glGetFloatv(GL_CURRENT_NORMAL, s.normal);
  glGetFloatv(GL_CURRENT_COLOR, s.colour);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.texture_point);
  glGetFloatv(GL_LINE_WIDTH, s.line_width);
  return s;
}

// Must be called outside glBegin and glEnd, where GL rejects a change of line width.
void QZ_set_drawing_state(const DrawingState &s) {
  for (int f = 0; f < 2; f++)
    for (int p = 0; p < 5; p++) glMaterialfv(material_faces[f], material_params[p], s.material[f][p]);
  glNormal3fv(s.normal);
  glColor4fv(s.colour);
  glTexCoord4fv(s.texture_point);
  glLineWidth(s.line_width[0]);
}
