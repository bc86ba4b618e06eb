// Tests that spare the shading work whose result could not change a bit: a pow whose highlight
// is too faint to count, a division whose answer the sum without it already gives.
#pragma once

#include "core/color.h"

namespace veltra {

// Whether color + specular * pow(cos_r, roughness) * lc, channel by channel, gives color's own
// bits, told without the pow (cos_r above 0, as a lit highlight's cosine is). false leaves the
// pow to be taken: a highlight of any real weight, a channel that is 0, not normal or not
// finite, and NaN or infinite inputs among others.
bool HighlightIsNegligible(double cos_r, double roughness, double specular, const Color& lc,
                           const Color& color);

// lc.red + lc.green + lc.blue / 3.0 > 1.0 (a light colour bright enough to be attenuated), with
// the division taken only where the sum without it cannot tell.
bool IsBrightLight(const Color& lc);

}  // namespace veltra
