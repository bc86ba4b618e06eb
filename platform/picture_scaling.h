// How a window's picture is fitted to the display and to the window the user sizes: each
// picture pixel as a block of k x k display pixels for the largest whole k that fits, or the
// whole picture scaled down (averaging the pixels each display pixel covers) when it is larger
// than the window. The picture keeps its proportions and sits centred.
#pragma once

#include "platform/bitmap.h"

namespace veltra {

struct Size {
  int width = 0;
  int height = 0;
};

// Where a picture sits in a frame, and how it is scaled.
struct PicturePlacement {
  int left = 0;
  int top = 0;
  int width = 0;  // of the scaled picture, in frame pixels
  int height = 0;
  int factor = 1;  // the whole factor of a picture shown enlarged or as it is; 0 when shrunk
};

// The window for a picture on a display whose usable area is usable: the picture at the largest
// whole factor that fits (at least 1), or shrunk to fit.
Size WindowSizeFor(Size picture, Size usable);

// The placement of a picture in a frame of the given size.
PicturePlacement PlacePicture(Size picture, Size frame);

// Draws the frame rows that show picture rows first_row up to (not including) last_row; with
// every row, the border around the picture is filled with border too.
void DrawPictureRows(const Bitmap& picture, const PicturePlacement& placement, Bitmap& frame,
                     int first_row, int last_row, COLORREF border);

// The picture pixel under a frame position, clamped to the picture.
void FramePointToPicture(const PicturePlacement& placement, Size picture, int x, int y,
                         int& picture_x, int& picture_y);

}  // namespace veltra
