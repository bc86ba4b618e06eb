// Helpers for the tests of the flat kinds (triangle, polygon, patch).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/random.h"
#include "core/vector.h"
#include "objects/kind_test_support.h"
#include "scene/object.h"

namespace veltra::testing {

// Signed distance from point to the plane through a, b and c, computed from the edges at a (the
// kinds take theirs at another vertex or in another order).
inline double DistanceToPlane(const Vector& a, const Vector& b, const Vector& c,
                              const Vector& point) {
  const Vector n = Cross(b - a, c - a);
  return Dot(n, point - a) / Length(n);
}

// Distance from point to the line through a and b.
inline double DistanceToLine(const Vector& a, const Vector& b, const Vector& point) {
  return Length(Cross(b - a, point - a)) / Length(b - a);
}

// The object's box is finite, and rays from all around at its middle: none of them may hit.
inline void ExpectNeverHit(const SceneObject& object) {
  EXPECT_TRUE(IsFinite(object.bounds_min));
  EXPECT_TRUE(IsFinite(object.bounds_max));
  const Vector middle = 0.5 * (object.bounds_min + object.bounds_max);
  const Vector directions[] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0},  {1, 0, 0},
                               {1, 1, 1}, {-1, 2, 3}, {3, -1, 2}, {1, 1, 0}};
  for (const Vector& direction : directions) {
    Hit hit;
    const Ray ray = MakeRay(middle - 5.0 * Normalized(direction), direction);
    EXPECT_FALSE(Hits(object, ray, hit))
        << "along (" << direction.x << ", " << direction.y << ", " << direction.z << ")";
  }
}

// Sends rays at points of the plane around a convex face and, wherever an independent test
// decides (the ray meets the plane from farther than 0.01 and not grazing it, at a point more than
// margin from every edge line), checks that the object is hit exactly inside, at that distance.
// Vertices in order around the face. Returns how many rays were decided.
int CheckAgainstConvexFace(const SceneObject& object, const std::vector<Vector>& vertices,
                           double margin, int rays, Rand15& random);

// A face made for a property check: the object and its vertices in order around it.
struct RandomFace {
  const SceneObject* object;
  std::vector<Vector> vertices;
};
using FaceMaker = std::function<RandomFace(ObjectLists& lists, Rand15& random)>;

// Makes 100 convex faces and checks each with CheckRandomRays (the plane of its first three
// vertices as the residual) and then CheckAgainstConvexFace with margin, from the same generator.
// Most rays must hit and most must be decided.
void CheckRandomFaces(Rand15& random, double margin, const FaceMaker& make);

}  // namespace veltra::testing
