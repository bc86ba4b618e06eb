// The one drawing call the renderer needs of a screen: set a pixel.
#pragma once

#include <cstdint>

namespace veltra {

// Screen colour of a pixel: red | green << 8 | blue << 16.
inline std::uint32_t ScreenColor(int red, int green, int blue) {
  return static_cast<std::uint32_t>(red & 0xFF) | static_cast<std::uint32_t>(green & 0xFF) << 8 |
         static_cast<std::uint32_t>(blue & 0xFF) << 16;
}

class DrawingSurface {
 public:
  virtual ~DrawingSurface() = default;
  virtual void SetPixel(int x, int y, std::uint32_t rgb) = 0;
  // A finished row of width pixels at once; a surface may take it faster than pixel by pixel.
  virtual void SetRow(int y, const std::uint32_t* pixels, int width) {
    for (int x = 0; x < width; ++x) SetPixel(x, y, pixels[x]);
  }
};

// A surface that ignores every pixel (batch mode).
class NullSurface final : public DrawingSurface {
 public:
  void SetPixel(int, int, std::uint32_t) override {}
  void SetRow(int, const std::uint32_t*, int) override {}
};

}  // namespace veltra
