/*
 * Fits a picture into a frame of another size, and maps frame points back to picture pixels.
 * PlacePicture decides the scale and the centred position; drawing and point mapping take that
 * placement, so they must be given the same one to agree. Pictures that fit are enlarged by a
 * whole factor, others are shrunk by averaging. Drawing works on a range of picture rows, so that
 * a small change need not repaint the whole frame.
 */
#include "platform/picture_scaling.h"

#include <algorithm>
#include <cstdint>

namespace veltra {
namespace {

// The first picture column (or row) that frame column (or row) i of a shrunk picture covers:
// picture pixels are shared out evenly, each frame pixel taking at least one.
int FirstCovered(int i, int picture_extent, int scaled_extent) {
  // The product is taken in 64 bits, as two large extents can exceed an int.
  return static_cast<int>(static_cast<std::int64_t>(i) * picture_extent / scaled_extent);
}

// Picture rows or columns [first, end) that frame pixel i of a shrunk picture averages.
void CoveredSpan(int i, int picture_extent, int scaled_extent, int& first, int& end) {
  // A span ends where the next begins, so no picture pixel is skipped or used twice: 5 rows shrunk
  // to 3 give [0,1), [1,3) and [3,5).
  first = FirstCovered(i, picture_extent, scaled_extent);
  end = std::max(first + 1, FirstCovered(i + 1, picture_extent, scaled_extent));
}

// Averages each colour channel on its own, red being the low byte. The block must not be empty,
// since its pixel count is the divisor.
COLORREF Average(const Bitmap& picture, int x0, int x1, int y0, int y1) {
  std::uint64_t red = 0, green = 0, blue = 0;
  for (int y = y0; y < y1; ++y) {
    const COLORREF* row = picture.row(y);
    for (int x = x0; x < x1; ++x) {
      red += row[x] & 0xFF;
      green += row[x] >> 8 & 0xFF;
      blue += row[x] >> 16 & 0xFF;
    }
  }
  const std::uint64_t count = static_cast<std::uint64_t>(x1 - x0) * (y1 - y0);
  const auto rounded = [count](std::uint64_t sum) {
    // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3, not 2.
    return static_cast<COLORREF>((sum + count / 2) / count);
  };
  return rounded(red) | rounded(green) << 8 | rounded(blue) << 16;
}

void FillBorderOfRow(COLORREF* row, const PicturePlacement& placement, int frame_width,
                     COLORREF border) {
  std::fill(row, row + placement.left, border);
  std::fill(row + placement.left + placement.width, row + frame_width, border);
}

void DrawEnlargedRows(const Bitmap& picture, const PicturePlacement& placement, Bitmap& frame,
                      int first_row, int last_row, COLORREF border) {
  const int k = placement.factor;
  for (int y = first_row; y < last_row; ++y) {
    // Picture row y owns the k frame rows from here on; the first is built in full, borders
    // included, and then copied to the others.
    const int top = placement.top + y * k;
    COLORREF* out = frame.row(top);
    FillBorderOfRow(out, placement, frame.width, border);
    const COLORREF* in = picture.row(y);
    COLORREF* block = out + placement.left;
    for (int x = 0; x < picture.width; ++x, block += k) std::fill_n(block, k, in[x]);
    for (int copy = 1; copy < k; ++copy) std::copy_n(out, frame.width, frame.row(top + copy));
  }
}

void DrawShrunkRows(const Bitmap& picture, const PicturePlacement& placement, Bitmap& frame,
                    int first_row, int last_row, COLORREF border) {
  for (int dy = 0; dy < placement.height; ++dy) {
    int y0 = 0, y1 = 0;
    CoveredSpan(dy, picture.height, placement.height, y0, y1);
    // Skips frame rows that average none of the changed picture rows. One that overlaps them is
    // averaged again over its whole span, so picture rows just outside the range are read too:
    // with 5 rows shrunk to 3, a change to row 2 redraws frame row 1 from rows 1 and 2.
    if (y1 <= first_row || y0 >= last_row) continue;
    COLORREF* out = frame.row(placement.top + dy);
    FillBorderOfRow(out, placement, frame.width, border);
    for (int dx = 0; dx < placement.width; ++dx) {
      int x0 = 0, x1 = 0;
      CoveredSpan(dx, picture.width, placement.width, x0, x1);
      out[placement.left + dx] = Average(picture, x0, x1, y0, y1);
    }
  }
}

}  // namespace

Size WindowSizeFor(Size picture, Size usable) {
  const PicturePlacement placement = PlacePicture(picture, usable);
  // Never below 1 x 1, even when PlacePicture finds no room and returns an empty placement.
  return Size{std::max(placement.width, 1), std::max(placement.height, 1)};
}

PicturePlacement PlacePicture(Size picture, Size frame) {
  PicturePlacement placement;
  if (picture.width <= 0 || picture.height <= 0 || frame.width <= 0 || frame.height <= 0) {
    placement.width = placement.height = 0;
    return placement;
  }
  // The tighter side sets the factor: 240 x 320 in 1000 x 700 allows 4 and 2, so it is drawn at
  // 480 x 640, with left 260 and top 30. Zero means that the picture does not fit at full size.
  const int whole = std::min(frame.width / picture.width, frame.height / picture.height);
  if (whole >= 1) {
    placement.factor = whole;
    placement.width = picture.width * whole;
    placement.height = picture.height * whole;
  } else {
    // Shrunk to the side that limits it; the other side follows the proportions.
    placement.factor = 0;
    // Compares the two side ratios without division. For 240 x 320 in 200 x 300, across is 64000
    // and down 72000, so the width limits: 200 wide and 64000 / 240 = 266 high.
    const std::int64_t across = static_cast<std::int64_t>(frame.width) * picture.height;
    const std::int64_t down = static_cast<std::int64_t>(frame.height) * picture.width;
    if (across <= down) {
      placement.width = frame.width;
      placement.height = static_cast<int>(std::max<std::int64_t>(1, across / picture.width));
    } else {
      placement.height = frame.height;
      placement.width = static_cast<int>(std::max<std::int64_t>(1, down / picture.height));
    }
  }
  placement.left = (frame.width - placement.width) / 2;
  placement.top = (frame.height - placement.height) / 2;
  return placement;
}

void DrawPictureRows(const Bitmap& picture, const PicturePlacement& placement, Bitmap& frame,
                     int first_row, int last_row, COLORREF border) {
  // With no picture to show, the whole frame becomes border, whatever rows were asked for.
  if (placement.width <= 0 || placement.height <= 0) {
    std::fill(frame.pixels.begin(), frame.pixels.end(), border);
    return;
  }
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, picture.height);
  // The bands above and below are painted only along with the picture's first and last row, so a
  // new or resized frame needs one call over all rows.
  if (first_row == 0) {
    for (int y = 0; y < placement.top; ++y) std::fill_n(frame.row(y), frame.width, border);
  }
  if (last_row == picture.height) {
    for (int y = placement.top + placement.height; y < frame.height; ++y) {
      std::fill_n(frame.row(y), frame.width, border);
    }
  }
  if (placement.factor > 0) {
    DrawEnlargedRows(picture, placement, frame, first_row, last_row, border);
  } else {
    DrawShrunkRows(picture, placement, frame, first_row, last_row, border);
  }
}

void FramePointToPicture(const PicturePlacement& placement, Size picture, int x, int y,
                         int& picture_x, int& picture_y) {
  const auto map = [](int at, int start, int scaled, int extent) {
    if (scaled <= 0 || extent <= 0) return 0;
    // Points in the border go to the nearest edge pixel. With left 260, width 480 and a picture
    // 240 wide, x = 263 gives 3 * 240 / 480 = 1, x = 100 gives 0 and x = 900 gives 239.
    const std::int64_t inside = std::clamp(at - start, 0, scaled - 1);
    return static_cast<int>(inside * extent / scaled);
  };
  picture_x = map(x, placement.left, placement.width, picture.width);
  picture_y = map(y, placement.top, placement.height, picture.height);
}

}  // namespace veltra
