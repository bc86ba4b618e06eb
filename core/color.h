#pragma once

namespace veltra {

// A colour in three doubles, nominally 0 to 1; light colours may exceed 1 and shading may
// leave channels below 0.
struct Color {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
};

inline bool operator==(const Color& a, const Color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace veltra
