/*
 * Fires random rays at one object and checks the hits it reports. CheckRandomRays picks an origin,
 * aims at a point from RandomTarget or takes a free direction, then calls the object's intersect
 * and, on a hit, its normal. The random numbers come from the caller's generator, so adding or
 * reordering draws changes the rays that follow.
 */
#include "support/object_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/constants.h"
#include "core/ray.h"

namespace veltra::testing {

Vector RandomPoint(Rand15& random, double extent) {
  return {(random.NextUnit() * 2.0 - 1.0) * extent, (random.NextUnit() * 2.0 - 1.0) * extent,
          (random.NextUnit() * 2.0 - 1.0) * extent};
}

// Points outside the unit ball are drawn again, because keeping the cube's corners would favour
// diagonal directions. Points very near zero are dropped since they have no dependable direction.
Vector RandomUnitVector(Rand15& random) {
  for (;;) {
    const Vector v = RandomPoint(random, 1.0);
    const double length_squared = LengthSquared(v);
    if (length_squared > 1e-4 && length_squared <= 1.0) return Normalized(v);
  }
}

namespace {

// A point inside the object's box, clamped to a finite region for unbounded kinds.
Vector RandomTarget(const SceneObject& object, Rand15& random, double extent) {
  Vector target;
  for (int i = 0; i < 3; ++i) {
    // With extent 10, an axis unbounded both ways becomes -10 to 10, while one from 2 to 3 stays
    // as it is.
    const double low = std::max(Component(object.bounds_min, i), -extent);
    const double high = std::min(Component(object.bounds_max, i), extent);
    Component(target, i) = low + (high - low) * random.NextUnit();
  }
  return target;
}

}  // namespace

PropertyReport CheckRandomRays(const SceneObject& object, const SurfaceResidual& residual,
                               double extent, int rays, Rand15& random) {
  PropertyReport report;
  for (int i = 0; i < rays; ++i) {
    Ray ray;
    ray.origin = RandomPoint(random, extent);
    Vector toward = RandomTarget(object, random, extent) - ray.origin;
    // A target almost on the origin gives no direction; the ray is skipped and not counted.
    if (LengthSquared(toward) < 1e-12) continue;
    ray.direction = i % 4 == 3 ? RandomUnitVector(random) : Normalized(toward);
    ++report.rays;
    Hit hit{};
    if (!object.operations->intersect(object, ray, hit)) continue;
    ++report.hits;
    const Vector point = ray.origin + hit.distance * ray.direction;
    // Rounding error grows with the coordinates, so the margin does too: at a length of 1000 it is
    // 1e-6.
    const double scale = std::max({1.0, Length(point), Length(ray.origin)});
    SCOPED_TRACE(::testing::Message()
                 << "ray " << i << " from (" << ray.origin.x << ", " << ray.origin.y << ", "
                 << ray.origin.z << ") along (" << ray.direction.x << ", " << ray.direction.y
                 << ", " << ray.direction.z << ") distance " << hit.distance);
    EXPECT_EQ(hit.object, &object);
    EXPECT_GE(hit.distance, kTolerance);
    EXPECT_LE(std::fabs(residual(point)), 1e-9 * scale);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_GE(Component(point, axis), Component(object.bounds_min, axis) - 1e-9 * scale);
      EXPECT_LE(Component(point, axis), Component(object.bounds_max, axis) + 1e-9 * scale);
    }
    const Vector normal = object.operations->normal(object, point);
    EXPECT_NEAR(Length(normal), 1.0, 1e-12);
  }
  return report;
}

}  // namespace veltra::testing
