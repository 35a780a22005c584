// Vector text: the built-in stroke font, the text objects drawn with it, and
// the text of time displays (the timeline schedules their refreshes). Uses
// core, platform and scene.
#pragma once

#include <string>

struct ObjectInstance;

// ---- Stroke font ----
// Glyph points are (row, column): rows 0 (capital top) to 9 (baseline), 12 for
// descenders; characters sit QZ_CELL_COLUMNS apart.
constexpr float QZ_CELL_COLUMNS = 9.5f;

// Emits the strokes of ch's glyph (a question mark for characters without one)
// as vertex pairs; the caller has opened GL_LINES and sets colour and width.
void QZletter2_Vector(float pos, char ch, float size);
// Emits one stroke of a character at cell position pos, shifted by
// QZ_Xoffset and QZ_Yoffset.
void QZDraw_Vector(float pos, float size, float row1, float col1, float row2, float col2);
// The text loop: every character of text, one cell after the other, from 0.
void draw_vector_text(const char *text, float size);

// ---- Text objects ----
// Counter for the generated "permtext%d" and "TimeDisplay%d" names.
extern int text_id;
void text_reset();  // text_id back to 0, no caption waiting

// A text shape named name; no instance. Inside an open definition: exit(1).
void QZ3D_Def_Text(const char *name, float r, float g, float b, float scale, float thickness, const char *string);
// A "permtext%d" shape of string, with an instance named instance placed now.
ObjectInstance *QZ3D_Put_Text(const char *instance, float r, float g, float b, float scale, float thickness,
                              float x, float y, float z, float xang, float yang, float zang, const char *string);

// ---- Captions waiting for their list ----
// A placed caption outside a definition gets no display list at once: the
// first frame that shows it draws its strokes directly, and its list is
// compiled before the next frame, or before the first frame after a
// definition placed a copy of it.
bool text_list_waiting(int dlist);
bool text_captions_waiting();  // any at all
// Draws display list dlist, or the strokes of the caption waiting for it,
// which then becomes due.
void call_object_list(int dlist);
// Whatever uses list dlist other than through call_object_list (a definition
// calling it from its own list) needs it compiled before the next frame.
void require_text_list(int dlist);
// Compiles the due lists; nothing while a definition is open.
void compile_due_text_lists();
// The type owning dlist is released: its caption no longer waits.
void forget_text_list(int dlist);

// A "TimeDisplay%d" shape showing "T=0", placed now as instance; tscale
// scales the time it shows. Its refreshes are scheduled by the timeline
// (QZ3D_Display_Time).
ObjectInstance *QZ_Place_Time_Display(const char *instance, float r, float g, float b, float scale,
                                      float thickness, float x, float y, float z, float xang, float yang,
                                      float zang, float tscale);
// Writes n with at least two digits (leading zero for 0..9); returns the length.
int QZ_make_tdisp(int n, char *buf, size_t size);

// ---- Time-display refresh ----
// The text shown for scaled time h in format (truncated; 0 to 4). Other
// formats show nothing.
std::string time_display_text(float format, float h);
// Recompiles the list of time display i with the clock's current text in
// format, in the colour r, g, b at scale and thickness. Returns false, leaving
// the list empty, when i is not a time display.
// Compiles the list of time display i again with what it showed when its
// scene was copied (its values say what), for a scene restored to that moment.
void QZ_Reshow_Time_Display(const ObjectInstance *i, float r, float g, float b, float scale, float thickness,
                            float format);
bool QZ_Refresh_Time_Display(const ObjectInstance *i, float r, float g, float b, float scale, float thickness,
                             float format);
