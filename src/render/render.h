// Rendering: the window and its OpenGL context, lights, fog and projection,
// frame drawing, beams and lines.
#pragma once

// ---- Window and context ----
extern void *QZwin;           // the viewer window
extern void *QZdpy;           // its OpenGL context
extern int QZsizeHints[2];    // requested client size, then the outer size
extern const char *const QZ_window_title;

// ---- Lights (constant after load) ----
extern const float lightZeroPosition[4], lightZeroColor[4];
extern const float lightOnePosition[4], lightOneColor[4];
extern const float lightTwoPosition[4], lightTwoColor[4];

void QZinitWindow(int width, int height, int argc, char **argv);
void QZinitLighting();
void QZsetViewBox(float fov, float aspect, float near_z, float far_z);
void QZsetCameraPosition(float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy,
                         float uz);
int snifferrors(int tag);
// The size message: records the client size and sets the viewport.
void QZ_WndProc_size(int width, int height);
