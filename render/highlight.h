// A test that tells, without the pow, when a highlight is too faint to change any bit of the
// colour it would be added to.
#pragma once

#include "core/color.h"

namespace veltra {

// Whether color + specular * pow(cos_r, roughness) * lc, channel by channel, gives color's own
// bits, told without the pow (cos_r above 0, as a lit highlight's cosine is). false leaves the
// pow to be taken: a highlight of any real weight, a channel that is 0, not normal or not
// finite, and NaN or infinite inputs among others.
bool HighlightIsNegligible(double cos_r, double roughness, double specular, const Color& lc,
                           const Color& color);

}  // namespace veltra
