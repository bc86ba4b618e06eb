#include "core/color.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace veltra {
namespace {

// The bits of a channel, so that -0 and 0 differ. Every NaN counts as one: the compiler may
// swap the operands of a product, which changes only which NaN comes out (and the tracer turns
// every NaN channel to 0).
std::uint64_t Bits(double channel) {
  return std::isnan(channel) ? 0x7FF8000000000000u : std::bit_cast<std::uint64_t>(channel);
}

void ExpectSameBits(const Color& actual, double red, double green, double blue) {
  EXPECT_EQ(Bits(actual.red), Bits(red));
  EXPECT_EQ(Bits(actual.green), Bits(green));
  EXPECT_EQ(Bits(actual.blue), Bits(blue));
}

// Mostly ordinary channel values, with now and then one that rounding treats apart.
double AwkwardValue(std::mt19937_64& random) {
  const double specials[] = {0.0,
                             -0.0,
                             1.0,
                             1e-310,
                             1e300,
                             -3.5,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  std::uniform_int_distribution<int> pick(0, 31);
  const int choice = pick(random);
  if (choice < 8) return specials[choice];
  return std::uniform_real_distribution<double>(-2.0, 2.0)(random) *
         std::pow(10.0, std::uniform_int_distribution<int>(-3, 3)(random));
}

Color AwkwardColor(std::mt19937_64& random) {
  const double red = AwkwardValue(random);
  const double green = AwkwardValue(random);
  const double blue = AwkwardValue(random);
  return {red, green, blue};
}

// Every operation gives, on each channel, the bits of the same expression written out for that
// channel alone, in the order the tracer writes them.
TEST(Color, OperationsGiveTheBitsOfTheExpressionWrittenPerChannel) {
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    std::mt19937_64 random(seed);
    const Color a = AwkwardColor(random);
    const Color b = AwkwardColor(random);
    const Color c = AwkwardColor(random);
    const double f = AwkwardValue(random);
    const double g = AwkwardValue(random);
    SCOPED_TRACE("seed " + std::to_string(seed));

    ExpectSameBits(a + b, a.red + b.red, a.green + b.green, a.blue + b.blue);
    ExpectSameBits(a * f, a.red * f, a.green * f, a.blue * f);
    ExpectSameBits(f * a, f * a.red, f * a.green, f * a.blue);
    ExpectSameBits(a / f, a.red / f, a.green / f, a.blue / f);
    ExpectSameBits(Pow(a, f), std::pow(a.red, f), std::pow(a.green, f), std::pow(a.blue, f));
    // A diffuse term: surface colour, coefficient, light colour, cosine, grouped from the left.
    ExpectSameBits(a * f * b * g, a.red * f * b.red * g, a.green * f * b.green * g,
                   a.blue * f * b.blue * g);
    // A blend, as haze mixes its colour in.
    ExpectSameBits((1.0 - f) * a + f * b, (1.0 - f) * a.red + f * b.red,
                   (1.0 - f) * a.green + f * b.green, (1.0 - f) * a.blue + f * b.blue);

    Color sum = c;
    sum += f * g * a;
    ExpectSameBits(sum, c.red + f * g * a.red, c.green + f * g * a.green, c.blue + f * g * a.blue);
    Color filtered = c;
    filtered *= b;
    ExpectSameBits(filtered, c.red * b.red, c.green * b.green, c.blue * b.blue);
  }
}

}  // namespace
}  // namespace veltra
