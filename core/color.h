// Colours and the operations the tracer uses on them.
#pragma once

#include <cmath>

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

// ---- Operations, channel by channel ---------------------------------------------------------
// Each works on every channel as the written expression does on one: a * b * c groups as
// (a * b) * c on each channel, so a sum or product of colours gives the same bits as the same
// expression written out per channel.

inline Color operator+(const Color& a, const Color& b) {
  return {a.red + b.red, a.green + b.green, a.blue + b.blue};
}
inline Color& operator+=(Color& a, const Color& b) {
  a.red += b.red;
  a.green += b.green;
  a.blue += b.blue;
  return a;
}
inline Color operator*(const Color& c, double factor) {
  return {c.red * factor, c.green * factor, c.blue * factor};
}
inline Color operator*(double factor, const Color& c) {
  return {factor * c.red, factor * c.green, factor * c.blue};
}
// A colour filtered by another: each channel times the other's.
inline Color operator*(const Color& a, const Color& b) {
  return {a.red * b.red, a.green * b.green, a.blue * b.blue};
}
inline Color& operator*=(Color& a, const Color& b) {
  a.red *= b.red;
  a.green *= b.green;
  a.blue *= b.blue;
  return a;
}
inline Color operator/(const Color& c, double divisor) {
  return {c.red / divisor, c.green / divisor, c.blue / divisor};
}
// Each channel raised to the power.
inline Color Pow(const Color& base, double exponent) {
  return {std::pow(base.red, exponent), std::pow(base.green, exponent),
          std::pow(base.blue, exponent)};
}

}  // namespace veltra
