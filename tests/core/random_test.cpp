/*
 * Holds Rand15 to an exact sequence and checks its range, its scaling to doubles and its jumps,
 * the last two by comparing generators that start from equal states.
 */
#include "core/random.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(Rand15, StartsWithTheClassicUnseededSequence) {
  // The first draws of the 15-bit LCG with state 1.
  Rand15 random;
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int value : expected) EXPECT_EQ(random.Next(), value);
}

TEST(Rand15, DrawsStayInRange) {
  Rand15 random;
  for (int i = 0; i < 100000; ++i) {
    const int value = random.Next();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, kRandMax);
  }
}

TEST(Rand15, UnitDrawIsTheDrawTimesTheScale) {
  Rand15 a;
  Rand15 b;
  // Multiplying by the reciprocal can round differently from dividing by 32767, and the comparison
  // is exact.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.NextUnit(), b.Next() * (1.0 / 32767.0));
}

TEST(Rand15, JumpEqualsSteppingKTimes) {
  for (std::uint64_t steps :
       {0ull, 1ull, 2ull, 3ull, 7ull, 64ull, 1000ull, 123457ull, 4294967297ull}) {
    Rand15 jumped(12345u);
    jumped.Jump(steps);
    Rand15 stepped(12345u);
    // For example, 4294967297 is 2^32 + 1, so it walks a single step while Jump gets the full
    // count.
    const std::uint64_t walk = steps % (std::uint64_t{1} << 32);  // the state has period 2^32
    for (std::uint64_t i = 0; i < walk; ++i) stepped.Next();
    EXPECT_EQ(jumped.state(), stepped.state()) << "steps " << steps;
  }
}

}  // namespace
}  // namespace veltra
