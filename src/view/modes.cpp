// Viewing-mode flags, the keyboard help and the close-up clipping switch.
#include <cstdio>

#include "core/settings.h"
#include "view/view.h"

// Holds the mode flags shared by the keyboard and mouse handlers, whose step tables are indexed by
// MoveMode, with meta_mode choosing the column. view_reset puts them back to their starting
// values, showmenu prints the help for the current meta state, and CloseUpMode scales the camera's
// clipping limits, using CloseUpState to remember whether they are scaled.
int MoveMode = 0;
int meta_mode = 0;
int autopan = 0;
int autozoom = 0;
int autozoomphase = -2;
int autotour = 0;
int freeze_mode = 0;
int IdentifyObjects = 0;
int showcameracoords = 0;
int showkey = 0;
int CloseUpState = 0;

int MouseButtonState[3] = {0, 0, 0};
int MouselastX = 0, MouselastY = 0;
int MouseDx = 0, MouseDy = 0;

// Repeats the initial values above, so a flag added there needs a line here too; the time-travel
// and follow state are reset through their own functions.
void view_reset() {
  MoveMode = 0;
  meta_mode = 0;
  autopan = 0;
  autozoom = 0;
  autozoomphase = -2;
  autotour = 0;
  freeze_mode = 0;
  IdentifyObjects = 0;
  showcameracoords = 0;
  showkey = 0;
  CloseUpState = 0;
  for (int &b : MouseButtonState) b = 0;
  MouselastX = MouselastY = 0;
  MouseDx = MouseDy = 0;
  time_travel_reset();
  follow_reset();
}

namespace {

// Lists modes 1 to 3 only, as the others step the same way in and out of meta mode.
const char *const meta_help[] = {
    "\tMeta Functions:", "\t 1. View Angle (FOV)", "\t 2. Near-Field Limit", "\t 3. Far-Field Limit",
    "\t m. Toggle back to non-meta mode.",
};

const char *const mode_help[] = {
    "\nModes:  (Change by pressing number/letter key.)",
    " 1. Move camera into scene (zoom) (z and x).",
    " 2. Move camera around scene (x and y).",
    " 3. Translate camera over scene (xy+aim).",
    " 4. Rotate camera about origin (constant radius).",
    " 5. Move camera's aim-point. (xz).",
    " 6. Rotate camera's aim. (y-x/z).",
    " 7. Zoom camera to/from pointing direction.",
    " 8. Move last-added object (xz).",
    " 9. Rotate last-added object (y-axis).",
    " c. Show Camera Coordinates.",
    " e. Show Frame Rate stats.",
    " f. Freeze object motions.",
    " h. Help.",
    " i. Identify-Object by Mouse Click.",
    " m. Meta functions.",
    " p. Snap Picture.",
    " r. Rate adjust (slow-down/speed-up).",
    " s. Start/stop AutoPan - Automatic camera rotation about origin.",
    " t. Start/stop AutoTour of outer loop..",
    " z. Start/stop AutoZoom - Automatic zoom toward origin.",
    " -  Reverse camera panning direction.",
    " ~  Slow camera panning speed.",
    " +  Increase camera pan speed.",
    " q. Quit.",
};

}  // namespace

void showmenu() {
  // Callers that switch meta_mode do so before calling, so the help shown is that of the new
  // state.
  if (meta_mode) {
    for (const char *line : meta_help) printf("%s\n", line);
  } else {
    for (const char *line : mode_help) printf("%s\n", line);
  }
}

void CloseUpMode(int on) {
  // Checking the state keeps repeated calls from compounding the factors. The two branches are
  // inverses, 0.0625 against 16 and 0.8 against 1.25: limits of 16 and 1000 become 1 and 800, then
  // return.
  if (on == 1 && CloseUpState == 0) {
    CameraPosition.minZ *= 0.0625f;
    CameraPosition.maxZ *= 0.8f;
    CameraLenseChanged = 1;
    CloseUpState = 1;
  } else if (on == 0 && CloseUpState == 1) {
    CameraPosition.minZ *= 16.0f;
    CameraPosition.maxZ *= 1.25f;
    CameraLenseChanged = 1;
    CloseUpState = 0;
  }
}
