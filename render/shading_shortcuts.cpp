#include "render/shading_shortcuts.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veltra {
namespace {

// Upper bounds of log2(m) for the mantissas m in each 64th of [1, 2): log2(1 + (i+1)/64)
// rounded up.
constexpr double kLog2MantissaBound[64] = {
    0.022367815, 0.044394121, 0.066089192, 0.087462843, 0.108524458, 0.129283018, 0.149747121,
    0.169925003, 0.189824560, 0.209453367, 0.228818692, 0.247927515, 0.266786542, 0.285402220,
    0.303780750, 0.321928096, 0.339850004, 0.357552006, 0.375039433, 0.392317424, 0.409390938,
    0.426264756, 0.442943497, 0.459431620, 0.475733432, 0.491853098, 0.507794642, 0.523561958,
    0.539158813, 0.554588853, 0.569855610, 0.584962502, 0.599912844, 0.614709846, 0.629356622,
    0.643856191, 0.658211484, 0.672425343, 0.686500529, 0.700439720, 0.714245519, 0.727920456,
    0.741466988, 0.754887504, 0.768184326, 0.781359715, 0.794415868, 0.807354924, 0.820178964,
    0.832890016, 0.845490052, 0.857980997, 0.870364721, 0.882643051, 0.894817765, 0.906890597,
    0.918863239, 0.930737339, 0.942514507, 0.954196312, 0.965784286, 0.977279925, 0.988684688,
    1.000000001};

// e for x = m 2^e with m in [1, 2): exact for a normal x; -1023 for 0 and the subnormals. The
// sign is ignored.
int ExponentOf(double x) {
  return static_cast<int>(std::bit_cast<std::uint64_t>(x) >> 52 & 0x7FF) - 1023;
}

// A power of 2 of at least 2^x, for x of at most 1000 (and not NaN); 2^-1000 for x below -1000.
double PowerOfTwoAtLeast(double x) {
  const int exponent = x < -1000.0 ? -1000 : static_cast<int>(x) + 1;
  return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
}

// Whether a colour channel absorbs a highlight of weight specular * light times a power of at
// most bound / 2^56 (see HighlightIsNegligible): the channel finite and at least 2^-800, the
// light channel at most 2^64, the weight times bound at most the channel. NaN fails a test.
bool AbsorbsHighlight(double channel, double specular, double light, double bound) {
  const double magnitude = std::fabs(channel);
  return magnitude >= 0x1p-800 && magnitude <= std::numeric_limits<double>::max() &&
         std::fabs(light) <= 0x1p64 && std::fabs(specular * light) * bound <= magnitude;
}

}  // namespace

// With S = specular, L = a light channel, C = the colour channel and P = pow(cos_r, roughness),
// the shading adds h = (S P) L to C, and C + h gives C when |h| is below half the gap under |C|,
// which |C| 2^-55 always is for a normal C. For cos_r = m 2^e in the 64th i of the mantissas,
// log2(cos_r) <= e + bound(i), so the power is at most 2^B with B = roughness (e + bound(i)) (up
// to B's rounding, 2^-41 of its value for B above -1100; below that the power is under 2^-1099),
// and pow's result at most 2^B (1 + 2^-40) + 2^-1074. With |S L| 2^(B + 56) <= |C| (the last
// test, up to its roundings), |S| and |L| at most 2^64 and |C| at least 2^-800,
// |h| <= |C| 2^-56 (1 + 2^-39) + 2^-944 (the products' roundings and pow's 2^-1074), which is
// below |C| 2^-55. NaN and infinite inputs fail a test, as do negative roughnesses (a bound on
// log2(cos_r) bounds the power from above only for a positive exponent) and cosines near or
// above 1: B above -32 is refused at once, since a power above 2^-32 could only be absorbed by a
// colour 2^24 times the highlight's weight, so most highlights that count are told without the
// products. An infinite roughness gives a power of 0, which the bound covers. Subnormal cosines
// keep the bound: for cos_r = f 2^-1022 with f in [i/64, (i+1)/64), 2f <= 1 + (i+1)/64.
bool HighlightIsNegligible(double cos_r, double roughness, double specular, const Color& lc,
                           const Color& color) {
  const auto bits = std::bit_cast<std::uint64_t>(cos_r);
  const double power_bound = roughness * (ExponentOf(cos_r) + kLog2MantissaBound[bits >> 46 & 63]);
  if (!(cos_r > 0.0 && roughness > 0.0 && power_bound <= -32.0)) return false;
  if (!(std::fabs(specular) <= 0x1p64)) return false;
  const double bound = PowerOfTwoAtLeast(power_bound + 56.0);
  return AbsorbsHighlight(color.red, specular, lc.red, bound) &&
         AbsorbsHighlight(color.green, specular, lc.green, bound) &&
         AbsorbsHighlight(color.blue, specular, lc.blue, bound);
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
