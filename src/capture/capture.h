// Frame capture: snapped pictures and movie frames, written as binary PPM
// files (P6, or P5 for grey) in the working directory.
#pragma once

#include <memory>

extern int picture_count;  // number of the next snapped picture; starts at 1
extern int pcount;         // number of the next movie frame; starts at 0
extern int snaps_requested;  // snapped pictures asked for and not yet written
// Both numbers back to their start; held and requested pictures are dropped.
void capture_reset();

// The window's pixels, rows bottom first, 3 bytes per pixel (color) or 1
// (grey), read from the current read buffer; null when they cannot be held.
std::unique_ptr<unsigned char[]> grabPixels(int color, int width, int height);
// 0 written, 1 no memory for the pixels, 2 the file cannot be opened or written.
int generatePPM(const char *path, int color, int width, int height);
// Writes the next movie frame; the frame driver calls it after each frame
// while makemovie is set.
void generateMovie();
// Asks for the next snapped picture; the next drawing step writes it.
void snapPicture();

// Called by the drawing step just before the buffer swap while makemovie is
// set: after the swap the drawn buffer's content is undefined, so the movie
// frame is read here and written by the following generateMovie().
void grabMovieFrame();
// Called by the drawing step just before the buffer swap, for the same
// reason: writes every snapped picture asked for since the last frame from the
// frame just drawn, and reports each.
void writeRequestedSnaps();
