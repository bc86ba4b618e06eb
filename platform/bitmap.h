// Pixels of a window's screen, an off-screen bitmap or a presented frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltra {

using COLORREF = std::uint32_t;  // red | green << 8 | blue << 16

// Pixels, row 0 at the top.
struct Bitmap {
  Bitmap(int width_in, int height_in, COLORREF fill)
      : width(width_in),
        height(height_in),
        pixels(static_cast<std::size_t>(width_in) * height_in, fill) {}
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  COLORREF& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  COLORREF at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  COLORREF* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
  const COLORREF* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }

  int width;
  int height;
  std::vector<COLORREF> pixels;
  // Drawn pixels per bitmap pixel, across and down: a bitmap for a picture too large to hold
  // whole keeps the top-left pixel of each step x step block.
  int step = 1;
};

}  // namespace veltra
