// Interactive viewing: keyboard commands and viewing modes, the automatic
// camera flights, mouse camera control and object picking. Uses core,
// platform, input (picks sent to the socket peer), capture (the snap key),
// scene and timeline.
#pragma once

// ---- Viewing-mode flags ----
extern int MoveMode;          // keyboard and mouse mode 0..10; start-up sets 4
extern int meta_mode;         // keys select lens settings
extern int autopan;
extern int autozoom;
extern int autozoomphase;
extern int autotour;
extern int freeze_mode;       // object motions frozen
extern int IdentifyObjects;   // a click identifies the object under the cursor
extern int showcameracoords;
extern int showkey;
extern int CloseUpState;

// ---- Mouse state, filled by the message pump ----
extern int MouseButtonState[3];   // index 1: left button down
extern int MouselastX, MouselastY;
extern int MouseDx, MouseDy;

// Every mode flag and the mouse state back to their start-up values.
void view_reset();

// ---- Keyboard help and close-up clipping (modes.cpp) ----
void showmenu();
void CloseUpMode(int on);

// ---- Automatic camera flights (flights.cpp) ----
// One frame's step of every automatic flight that is switched on (pan, tour,
// zoom, in that order).
void QZ_Run_Camera_Flights();

// ---- Keyboard and mouse commands (called by the message pump) ----
void handle_key_input(unsigned code);
void handle_mouse_input(int dx, int dy);
void vpt_handle_mouse_click(int button, int x, int y);

// ---- Object picking ----
// A click at window pixel (x, y) of a width by height window (origin top left)
// selects the opaque instance in the clicked direction, if any is close
// enough: it is drawn enlarged for a few frames, its name is printed, and a
// socket peer is sent "<SelectedObject name=... x=... y=... z=... />".
void QZ_SelectObject(int x, int y, int width, int height);
