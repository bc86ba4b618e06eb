/*
 * Checks normalizing, the cross product and component access against exact expected values.
 */
#include "core/vector.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(Vector, NormalizeScalesByTheReciprocalLength) {
  Vector v{3.0, 0.0, 4.0};
  Normalize(v);
  // The length is 5; 3.0 / 5.0 would differ in the last bit.
  EXPECT_EQ(v.x, 3.0 * (1.0 / 5.0));
  EXPECT_EQ(v.z, 4.0 * (1.0 / 5.0));
}

TEST(Vector, CrossFollowsTheRightHandRule) {
  const Vector z = Cross({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
  EXPECT_EQ(z, (Vector{0.0, 0.0, 1.0}));
}

TEST(Vector, ComponentByIndex) {
  Vector v{1.0, 2.0, 3.0};
  // Writes through the returned reference into z.
  Component(v, 2) = 9.0;
  EXPECT_EQ(Component(v, 0), 1.0);
  EXPECT_EQ(Component(v, 1), 2.0);
  EXPECT_EQ(v.z, 9.0);
}

}  // namespace
}  // namespace veltra
