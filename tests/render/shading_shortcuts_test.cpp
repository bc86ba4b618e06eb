#include "render/shading_shortcuts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "core/random.h"

namespace veltra {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The colour the shading would leave: color + specular * pow(cos_r, roughness) * lc, as written
// there.
Color WithHighlight(double cos_r, double roughness, double specular, const Color& lc,
                    const Color& color) {
  Color sum = color;
  sum += specular * std::pow(cos_r, roughness) * lc;
  return sum;
}

bool SameBits(const Color& a, const Color& b) {
  return std::bit_cast<std::uint64_t>(a.red) == std::bit_cast<std::uint64_t>(b.red) &&
         std::bit_cast<std::uint64_t>(a.green) == std::bit_cast<std::uint64_t>(b.green) &&
         std::bit_cast<std::uint64_t>(a.blue) == std::bit_cast<std::uint64_t>(b.blue);
}

TEST(HighlightIsNegligible, KnownCases) {
  const Color white{1.0, 1.0, 1.0};
  const Color grey{0.5, 0.5, 0.5};
  const struct {
    const char* what;
    double cos_r, roughness, specular;
    Color lc, color;
    bool negligible;
  } cases[] = {
      {"far from the highlight", 0.3, 80.0, 0.8, white, grey, true},
      {"a power of 2^-71", 0.5, 71.0, 0.8, white, grey, true},
      {"in the highlight", 0.9, 80.0, 0.8, white, grey, false},
      {"a cosine whose power could still count", 0.5, 50.0, 0.8, white, grey, false},
      {"a cosine of 1", 1.0, 1e6, 0.8, white, grey, false},
      {"a cosine above 1", 1.0000000000000002, 1e6, 0.8, white, grey, false},
      {"roughness 0", 0.3, 0.0, 0.8, white, grey, false},
      {"negative roughness", 0.3, -80.0, 0.8, white, grey, false},
      {"negative roughness and a cosine of 1", 1.0, -1000.0, 0.8, white, grey, false},
      {"negative roughness and a cosine above 1", 1.0000000000000002, -1000.0, 0.8, white, grey,
       false},
      {"NaN roughness", 0.3, kNaN, 0.8, white, grey, false},
      {"infinite roughness: a power of 0", 0.3, kInfinity, 0.8, white, grey, true},
      {"a black channel", 0.3, 80.0, 0.8, white, {0.5, 0.0, 0.5}, false},
      {"a negative zero channel", 0.3, 80.0, 0.8, white, {0.5, -0.0, 0.5}, false},
      {"a subnormal channel", 0.3, 80.0, 0.8, white, {0.5, 1e-310, 0.5}, false},
      {"an infinite channel", 0.3, 80.0, 0.8, white, {0.5, kInfinity, 0.5}, false},
      {"a NaN channel", 0.3, 80.0, 0.8, white, {0.5, kNaN, 0.5}, false},
      {"negative channels", 0.3, 80.0, 0.8, white, {-0.5, -0.5, -0.5}, true},
      {"a light far brighter than the colour", 0.3, 80.0, 0.8, {1e30, 1.0, 1.0}, grey, false},
      {"a light a million times the colour", 0.3, 80.0, 0.8, {1e6, 1.0, 1.0}, grey, true},
      {"a faint light near the highlight", 0.7, 80.0, 0.8, {1e-20, 1e-20, 1e-20}, grey, true},
      {"a faint specular weight near the highlight", 0.7, 80.0, 1e-20, white, grey, true},
      {"a faint light, a cosine of 1", 1.0, 80.0, 0.8, {1e-20, 1e-20, 1e-20}, grey, false},
      {"a light beyond 2^65", 0.3, 1e6, 0.8, {0x1p65, 1.0, 1.0}, grey, false},
      {"a specular weight beyond 2^65", 0.3, 1e6, 0x1p65, white, grey, false},
      {"a colour of 2^-800", 0.3, 1e6, 0.8, white, {0x1p-800, 0.5, 0.5}, true},
      {"a colour below 2^-800", 0.3, 1e6, 0.8, white, {0x1p-801, 0.5, 0.5}, false},
      {"a subnormal cosine", 1e-310, 2.0, 0.8, white, grey, true},
      {"a black light", 0.7, 80.0, 0.8, {0.0, -0.0, 0.0}, grey, true},
      {"a NaN light", 0.3, 80.0, 0.8, {1.0, kNaN, 1.0}, grey, false},
      {"an infinite specular weight", 0.3, 80.0, kInfinity, white, grey, false},
      {"a negative light", 0.3, 80.0, 0.8, {-1.0, -1.0, -1.0}, grey, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool negligible = HighlightIsNegligible(c.cos_r, c.roughness, c.specular, c.lc, c.color);
    EXPECT_EQ(negligible, c.negligible);
    if (negligible) {
      EXPECT_TRUE(
          SameBits(WithHighlight(c.cos_r, c.roughness, c.specular, c.lc, c.color), c.color));
    }
  }
}

// A value of a wide spread of magnitudes and signs, with the awkward ones among them.
double AnyValue(Rand15& random, double typical) {
  switch (random.Next() % 10) {
    case 0:
      return 0.0;
    case 1:
      return std::numeric_limits<double>::min() * random.NextUnit();
    case 2:
      return -typical * random.NextUnit();
    case 3:
      return std::ldexp(random.NextUnit(), static_cast<int>(random.Next() % 200) - 100);
    default:
      return typical * random.NextUnit();
  }
}

// Whenever the test says the highlight cannot count, the sum keeps the colour's bits; and it
// says so for a good share of ordinary shading values, so that the pow is saved where it can be.
TEST(HighlightIsNegligible, NeverHidesABitThatWouldChange) {
  Rand15 random(2024);
  const double roughnesses[] = {1.0, 2.0, 10.0, 30.0, 64.0, 80.0, 120.0, 1000.0, 1e6, -1000.0};
  int negligible = 0;
  int ordinary = 0;
  int ordinary_negligible = 0;
  for (int i = 0; i < 400000; ++i) {
    const double cos_r = 0.001 + 1.0 * random.NextUnit();
    const double roughness =
        i % 2 == 0 ? roughnesses[random.Next() % std::size(roughnesses)]
                   : std::ldexp(random.NextUnit(), static_cast<int>(random.Next() % 12));
    const bool typical = i % 4 != 0;
    const double specular = typical ? random.NextUnit() : AnyValue(random, 1e3);
    const Color lc =
        typical ? Color{random.NextUnit(), random.NextUnit(), random.NextUnit()}
                : Color{AnyValue(random, 1e3), AnyValue(random, 1e3), AnyValue(random, 1e3)};
    const Color color =
        typical
            ? Color{0.01 + random.NextUnit(), 0.01 + random.NextUnit(), 0.01 + random.NextUnit()}
            : Color{AnyValue(random, 1.0), AnyValue(random, 1.0), AnyValue(random, 1.0)};
    if (!(specular > 0.0)) continue;
    const bool says = HighlightIsNegligible(cos_r, roughness, specular, lc, color);
    if (typical && roughness >= 30.0) {
      ++ordinary;
      if (says) ++ordinary_negligible;
    }
    if (!says) continue;
    ++negligible;
    ASSERT_TRUE(SameBits(WithHighlight(cos_r, roughness, specular, lc, color), color))
        << "case " << i << ": cos " << cos_r << " roughness " << roughness << " specular "
        << specular;
  }
  EXPECT_GT(negligible, 10000);
  EXPECT_GT(ordinary_negligible, ordinary / 4);
}

// At the edge of what the test allows, the highlight is still far below what a sum could see.
TEST(HighlightIsNegligible, HoldsAMarginAtItsEdge) {
  const Color grey{0.5, 0.5, 0.5};
  for (double roughness = 64.0; roughness < 2000.0; roughness *= 1.01) {
    // The largest cosine the test takes for this roughness, found by halving the interval.
    double low = 0.001;
    double high = 1.0;
    if (!HighlightIsNegligible(low, roughness, 1.0, {32.0, 32.0, 32.0}, grey)) continue;
    for (int step = 0; step < 60; ++step) {
      const double middle = 0.5 * (low + high);
      if (HighlightIsNegligible(middle, roughness, 1.0, {32.0, 32.0, 32.0}, grey)) {
        low = middle;
      } else {
        high = middle;
      }
    }
    const double highlight = 32.0 * std::pow(low, roughness);
    EXPECT_LE(highlight, 0.5 * 0x1p-55) << "roughness " << roughness;
    EXPECT_TRUE(SameBits(WithHighlight(low, roughness, 1.0, {32.0, 32.0, 32.0}, grey), grey));
  }
}

// Near its edge, where the bound on the power is within a few bits of what each channel can
// absorb, for channels, weights and light colours of every size: the test never says
// negligible for a highlight that moves a bit, and says it for most of those far enough below.
TEST(HighlightIsNegligible, KeepsEveryBitNearItsEdgeAtEverySize) {
  Rand15 random(99);
  const auto scaled = [&](int low, int high) {
    const double sign = random.Next() % 4 == 0 ? -1.0 : 1.0;
    const int exponent = low + static_cast<int>(random.Next() % static_cast<unsigned>(high - low));
    return sign * std::ldexp(1.0 + random.NextUnit(), exponent);
  };
  int negligible = 0;
  int far_below = 0;
  int far_below_negligible = 0;
  for (int i = 0; i < 300000; ++i) {
    const double specular = scaled(-60, 66);
    const Color lc{scaled(-60, 66), scaled(-60, 66), scaled(-60, 66)};
    const Color color{scaled(-810, 20), scaled(-810, 20), scaled(-810, 20)};
    const double cos_r = 0.05 + 0.94 * random.NextUnit();
    // A roughness that puts the highlight from 20 bits below the red channel's last bit to 4
    // above it.
    const double room = std::log2(std::fabs(color.red)) - std::log2(std::fabs(specular)) -
                        std::log2(std::fabs(lc.red)) - 54.0;
    const double roughness = (room + 24.0 * random.NextUnit() - 20.0) / std::log2(cos_r);
    if (!(roughness > 0.0)) continue;
    const bool says = HighlightIsNegligible(cos_r, roughness, specular, lc, color);
    const Color sum = WithHighlight(cos_r, roughness, specular, lc, color);
    const double share = std::fabs(specular * std::pow(cos_r, roughness) * lc.red / color.red);
    // Far below: 8 bits under the red channel's last bit beyond what the bounds of the
    // exponents and of log2(cos_r) may lose, with the other channels larger and lit less.
    if (std::log2(share) + 0.025 * roughness < -62.0 && std::fabs(lc.green) <= std::fabs(lc.red) &&
        std::fabs(lc.blue) <= std::fabs(lc.red) && std::fabs(color.green) >= std::fabs(color.red) &&
        std::fabs(color.blue) >= std::fabs(color.red) && std::fabs(color.red) >= 0x1p-790) {
      ++far_below;
      if (says) ++far_below_negligible;
    }
    if (!says) continue;
    ++negligible;
    ASSERT_TRUE(SameBits(sum, color))
        << "case " << i << ": cos " << cos_r << " roughness " << roughness << " specular "
        << specular << " light " << lc.red << " colour " << color.red;
  }
  EXPECT_GT(negligible, 10000);
  EXPECT_GT(far_below, 1000);
  EXPECT_GT(far_below_negligible, far_below * 9 / 10);
}

// The shortcut answers as the sum with the division does, on light colours of every sign and
// size, NaN and infinities among them.
TEST(IsBrightLight, AnswersAsTheFullSum) {
  const double values[] = {0.0,
                           -0.0,
                           1e-300,
                           0.2,
                           1.0 / 3.0,
                           0.5,
                           0.6,
                           1.0,
                           1.5,
                           3.0,
                           1e300,
                           -0.3,
                           -1.0,
                           -2.5,
                           kInfinity,
                           -kInfinity,
                           kNaN,
                           0.9999999999999999,
                           1.0000000000000002};
  int bright = 0;
  int cases = 0;
  for (double red : values) {
    for (double green : values) {
      for (double blue : values) {
        const Color lc{red, green, blue};
        const bool expected = lc.red + lc.green + lc.blue / 3.0 > 1.0;
        ASSERT_EQ(IsBrightLight(lc), expected) << red << " " << green << " " << blue;
        bright += expected ? 1 : 0;
        ++cases;
      }
    }
  }
  Rand15 random(7);
  for (int i = 0; i < 200000; ++i) {
    const Color lc{1.5 * random.NextUnit() - 0.25, 1.5 * random.NextUnit() - 0.25,
                   3.0 * random.NextUnit() - 0.5};
    const bool expected = lc.red + lc.green + lc.blue / 3.0 > 1.0;
    ASSERT_EQ(IsBrightLight(lc), expected) << lc.red << " " << lc.green << " " << lc.blue;
    bright += expected ? 1 : 0;
    ++cases;
  }
  EXPECT_GT(bright, cases / 10);
  EXPECT_LT(bright, cases - cases / 10);
}

}  // namespace
}  // namespace veltra
