// Frame capture: snapped pictures and movie frames, written as binary PPM
// files (P6, or P5 for grey) in the working directory, pictures asked for by
// name (PPM or PNG), the PNG encoder, and the -video stream. Uses core.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern int picture_count;  // number of the next snapped picture; starts at 1
extern int pcount;         // number of the next movie frame; starts at 0
extern int snaps_requested;  // snapped pictures asked for and not yet written

// The -video stream: YUV4MPEG2, 4:2:0, BT.601 limited range. Its size is that
// of the first frame rounded up to even; later frames are fitted to it.
struct VideoStream {
  FILE *file = nullptr;              // null when no video is written
  int width = 0, height = 0;         // 0 until the header is written with the first frame
  std::vector<unsigned char> frame;  // "FRAME\n" and the three planes, kept between frames
};
extern VideoStream QZ_video;
// The original standard output while "-video -" has moved the console to
// standard error; -1 otherwise.
extern int QZ_console_fd;

// Both numbers back to their start; held and requested pictures are dropped;
// the video is closed and standard output given back.
void capture_reset();

// The window's pixels, rows bottom first, 3 bytes per pixel (color) or 1
// (grey), read from the current read buffer; null when they cannot be held.
std::unique_ptr<unsigned char[]> grabPixels(int color, int width, int height);
// Whether name is one the viewer gives its snapped pictures and movie frames
// ("picture" and the number as "%5d" with zeros for the spaces, then ".ppm").
bool is_picture_name(const char *name);
// 0 written, 1 no memory for the pixels, 2 the file cannot be opened or written.
int generatePPM(const char *path, int color, int width, int height);
// Writes the next movie frame; the frame driver calls it after each frame
// while makemovie is set.
void generateMovie();
// Asks for the next snapped picture; the next drawing step writes it.
void snapPicture();

// Pictures asked for by name: written by the next drawing step from the frame
// it draws, as PNG when the name ends in ".png" (any case), else as PPM, and
// then kept, with whether the file was written whole, until the asker takes
// them. tag is the asker's own (whom to answer).
struct NamedSnapshot {
  std::string file;
  int tag = 0;
  bool written = false;
  double time = 0;  // Tnow of the frame written
};
void request_named_snapshot(const std::string &file, int tag);
// The pictures written since the last call, in the order asked.
std::vector<NamedSnapshot> take_written_snapshots();
// Whether a named picture is asked for and not yet written.
bool named_snapshots_waiting();
// Whether a name asks for PNG; whether it names a picture at all (".ppm" or
// ".png", any case).
bool is_png_name(const std::string &file);
// A PNG file (8 bits a channel, no interlace) of height rows of width pixels,
// first row at the top; channels 3 is RGB, 4 is RGBA. Empty when zlib fails.
std::vector<unsigned char> png_encode(const unsigned char *pixels, int width, int height, int channels);
bool is_named_picture_name(const std::string &file);

// Called by the drawing step just before the buffer swap while frames are
// captured (frameCaptureOn): after the swap the drawn buffer's content is undefined, so the movie
// frame is read here and written by the following generateVideoFrame() and
// generateMovie().
void grabMovieFrame();
// Called by the drawing step just before the buffer swap, for the same
// reason: writes every snapped picture and named picture asked for since the
// last frame from the frame just drawn, and reports each.
void writeRequestedSnaps();

// Capture of the frame before its swap is wanted: movie frames or video.
bool frameCaptureOn();

// Points standard output at standard error, keeping the original for the video.
void videoMoveConsoleToStderr();
// Opens the video file ("-": the original standard output); false when it cannot.
bool openVideo(const char *path);
// Appends the frame held by grabMovieFrame() (between frames: the one on show)
// to the video; the frame driver calls it after each frame while a video is open.
void generateVideoFrame();
