// Helpers for the tests of the flat kinds (triangle, polygon, patch).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/ray.h"
#include "core/vector.h"
#include "objects/object.h"
#include "support/test_support.h"

namespace veltra::testing {

using BlockParser = void (*)(ParseContext&);

// Reads one block, its keyword included, through the block parser.
inline void ParseBlock(ParseFixture& fixture, const std::string& text, BlockParser parse) {
  fixture.Feed(text);
  NextToken(fixture.scanner);
  parse(fixture.context);
}

// The newest object of the fixture's scene.
template <class Kind>
const Kind& NewestObject(const ParseFixture& fixture) {
  return static_cast<const Kind&>(*fixture.scene.lists.objects);
}

inline Ray MakeRay(const Vector& origin, const Vector& direction) {
  return Ray{origin, Normalized(direction)};
}

inline bool IsFinite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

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

// Whether the object reports a hit for the ray; fills hit.
inline bool Hits(const SceneObject& object, const Ray& ray, Hit& hit) {
  hit = Hit{};
  return object.operations->intersect(object, ray, hit) == 1;
}

// Rays from all around at the middle of the object's box: none of them may hit.
inline void ExpectNeverHit(const SceneObject& object) {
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

}  // namespace veltra::testing
