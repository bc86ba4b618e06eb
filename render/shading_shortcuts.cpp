#include "render/shading_shortcuts.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veltra {
namespace {

// Upper bounds of log2(m) for the mantissas m in each sixteenth of [1, 2): log2(1 + (i+1)/16)
// rounded up.
constexpr double kLog2MantissaBound[16] = {0.087462843, 0.169925003, 0.247927515, 0.321928096,
                                           0.392317424, 0.459431620, 0.523561958, 0.584962502,
                                           0.643856191, 0.700439720, 0.754887504, 0.807354924,
                                           0.857980997, 0.906890597, 0.954196312, 1.000000001};

// Whether a channel would keep its bits after adding any value of magnitude up to
// weight * 2^-64 (weight = specular times the light's channel, at most 64 times the channel):
// a sum c + v gives c when |v| is below half the gap from c to its neighbours, and
// |c| * 2^-55 always is, for a normal c.
bool AbsorbsHighlight(double channel, double weight) {
  const double magnitude = std::fabs(channel);
  return magnitude >= std::numeric_limits<double>::min() &&
         magnitude <= std::numeric_limits<double>::max() && weight <= 64.0 * magnitude;
}

}  // namespace

// For cos_r = m 2^e (m in [1, 2)) in the sixteenth i of the mantissas,
// log2(cos_r) <= e + bound(i); when roughness times that is at most -64, cos_r^roughness is at
// most 2^-64, and the highlight at most weight * 2^-64 * (1 + a few ulps) for pow's error and
// the rounding of the products: the 64 in AbsorbsHighlight leaves it below |c| * 2^-58.
// NaN inputs, infinite weights and channels fail the tests and leave the pow to be taken (an
// infinite roughness gives a pow of 0, which the bound covers).
bool HighlightIsNegligible(double cos_r, double roughness, double specular, const Color& lc,
                           const Color& color) {
  const auto bits = std::bit_cast<std::uint64_t>(cos_r);
  const int exponent = static_cast<int>(bits >> 52 & 0x7FF) - 1023;
  const double log2_bound = exponent + kLog2MantissaBound[bits >> 48 & 15];
  // A bound on log2(cos_r) bounds the power from above only for a positive exponent: a negative
  // roughness turns it into a bound from below.
  if (!(cos_r > 0.0 && roughness > 0.0 && roughness * log2_bound <= -64.0)) return false;
  return AbsorbsHighlight(color.red, specular * std::fabs(lc.red)) &&
         AbsorbsHighlight(color.green, specular * std::fabs(lc.green)) &&
         AbsorbsHighlight(color.blue, specular * std::fabs(lc.blue));
}

// For a blue channel b of at least 0, b / 3 lies between 0 and b, and adding it to red + green
// keeps that order (rounding is monotonic), so the sum lies between red + green and
// red + green + b: light colours are mostly decided by the first.
bool IsBrightLight(const Color& lc) {
  const double red_green = lc.red + lc.green;
  if (lc.blue >= 0.0) {
    if (red_green > 1.0) return true;
    if (!(red_green + lc.blue > 1.0)) return false;
  }
  return red_green + lc.blue / 3.0 > 1.0;
}

}  // namespace veltra
