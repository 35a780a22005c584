// Rendering: the window and its OpenGL context, the multisampled target of
// -msaa, lights and fog, the loading of the camera into projection and view,
// frame drawing, the drawing of beams, lines and trails, the timeline bar, and
// the ground grid, axes and camera labels.
// Uses core, platform, capture, scene, timeline and view.
#pragma once

// ---- Window and context (window.cpp) ----
extern void *QZwin;           // the viewer window
extern void *QZdpy;           // its OpenGL context
extern int QZsizeHints[2];    // requested client size, then the outer size
extern const char *const QZ_window_title;

void QZinitWindow(int width, int height, int argc, char **argv);
int snifferrors(int tag);
// The size message: records the client size and sets the viewport.
void QZ_WndProc_size(int width, int height);
// Forgets the window (the platform closes it).
void render_reset();

// ---- Anti-aliasing (antialias.cpp) ----
// -msaa through a multisampled framebuffer object of the window's size.
// Opening fails, leaving frames to the window, when the driver offers no such
// object or fewer samples than asked.
bool QZ_antialias_open(int samples, int width, int height);
int QZ_antialias_samples();  // samples of the open object; 0 when frames go to the window
void QZ_antialias_resize(int width, int height);
// Frames are drawn into the object from here on (nothing without one).
void QZ_antialias_begin();
// Resolves the drawn frame into the window's back buffer and draws there
// again, so that pictures, video frames and the swap see the smoothed frame.
void QZ_antialias_resolve();
void antialias_reset();  // forgets the object (its context goes with the window)

// ---- Lights (constant after load) and fog ----
extern const float lightZeroPosition[4], lightZeroColor[4];
extern const float lightOnePosition[4], lightOneColor[4];
extern const float lightTwoPosition[4], lightTwoColor[4];
void QZinitLighting();

// ---- Camera loading and background ----
void QZsetViewBox(float fov, float aspect, float near_z, float far_z);
void QZsetCameraPosition(float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy,
                         float uz);
// The camera record's lens and eye and aim, loaded into the projection and
// the view at once (camera tags); the next frame reloads the view from the
// record too.
void QZ3D_Set_Camera(float fov, float minZ, float maxZ, float cx, float cy, float cz, float px, float py,
                     float pz);
void QZ3D_Set_Camera_Lens(float fov, float minZ, float maxZ);
// Makes clrcolor the colour of the next clear. The scene pass does it after
// its own clear; start-up and frames that are not drawn do it too, so that the
// first drawn frame shows the background instead of the GL default.
void QZsetBackground();
// What a frame's drawing leaves set for the next frame: the materials of
// both faces, the current normal, colour and texture point, the line width.
struct DrawingState {
  float material[2][5][4];  // front, back: ambient, diffuse, specular, emission, shininess
  float normal[4];
  float colour[4];
  float texture_point[4];
  float line_width[4];
};
DrawingState QZ_drawing_state();
void QZ_set_drawing_state(const DrawingState &s);

// ---- Scene drawing (draw.cpp) ----
void draw_reset();  // the scene drawing's own variables; render_reset calls it
// The drawing step of one frame: lens and view reloaded from the camera record
// when changed, the scene pass, the fixed overlay set-up, the overlay pass, and
// the buffer swap; it leaves CameraLenseChanged set so that the next frame
// reloads both.
void QZ_DrawFrame();
// The same drawing, neither captured nor shown: a frame the viewer simulates
// without showing it still leaves the GL state its drawing would leave (the
// last material, normal and line width), which the next frame's drawing
// starts from.
void QZ_DrawFrameUnseen();
// Pass 1: the perspective scene (clears first); pass 0: the screen overlay
// (ends with the buffer swap). Each instance is drawn in the pass of its bgnfg.
// With anti-aliasing, pass 1 draws into the sampled target, which only pass
// 0 resolves into the window.
void DrawAll(int pass);
// 1 (the default): the scene pass skips instances whose bounding sphere lies
// wholly outside the view volume; the frame looks the same either way.
extern int QZ_cull_instances;
// The end of the overlay pass: the timeline bar and the typed go-to-time,
// each when shown (view/), in window pixels; the live edge follows the clock.
void QZ_DrawTimelineBar();
// Turns every instance with face set toward the camera about the y axis.
void QZ_Test_TextAngles();

// ---- Window-pixel marks of the overlay (timebar.cpp) ----
struct PixelColour {
  unsigned char r, g, b;
};
// Between these two: window pixels from the bottom left, flat colours, none of
// the scene's lighting, fog or blending; the end puts every state back.
void begin_pixel_drawing();
void end_pixel_drawing();
float pixel_text_width(const char *text, float size);
// Stroke text whose capitals' tops are at row top.
void draw_pixel_text(float x, float top, const char *text, float size, PixelColour c);

// ---- Grid, axes and the camera's labels (camera_aids.cpp) ----
// While the grid is on (view/): in the scene pass, a ground grid on the plane
// y = 0 whose spacing and extent follow the scene's size, and an axis triad
// at the origin (x red, y green, z blue); nothing when off.
void draw_grid_and_axes();
// In the overlay pass: "Following NAME" while following, the grid's
// "Grid spacing S" while it is on.
void draw_camera_labels();
// ---- Trails (trails.cpp) ----
// The trails of the pass's instances (scene/), unlit, after the beams and
// before the blended instances; nothing at all while there are none.
void draw_trails(int pass);

// ---- Beams and lines (beams.cpp) ----
struct Event;
struct ObjectInstance;

// The beam step of a pass: draws and frees every node of beamlist (timeline/),
// blending cone beams, then puts the front emission back to black.
void draw_beams();

// World coordinates, inside the scene pass. Beams between instances are
// raised by beamoffset; beams and lines between points are not.
void Radio_Beam(const ObjectInstance *from, const ObjectInstance *to, float r, float g, float b);
void Radio_BeamXYZ(const Event *e);
void Draw_Line(const Event *e);
// The side of a cone, tip at apex, base circle about base of radius
// 0.3 * w * the distance, as 48 flat triangles, drawn from both sides;
// translucent under blending.
void Draw_ConeBeam(const ObjectInstance *apex, const ObjectInstance *base, float r, float g, float b, float w);
