// A property check for object kinds: random rays at an object, every reported hit checked
// against the surface, the distance, the bounding box and the normal.
#pragma once

#include <functional>

#include "core/random.h"
#include "core/vector.h"
#include "scene/object.h"

namespace veltra::testing {

// Signed or unsigned distance from a point to the object's surface (0 on it), as the test of a
// kind computes it independently of the kind's own code.
using SurfaceResidual = std::function<double(const Vector& point)>;

struct PropertyReport {
  int rays = 0;
  int hits = 0;
};

// Sends rays from random origins in the cube [-extent, extent]^3 towards random points near the
// object's box and checks each hit: the point origin + distance * direction lies on the surface
// within 1e-9 relative to the scene's scale, inside the box (with the tolerance margin), at a
// distance of at least the tolerance, and the normal there is unit. Failures are reported through
// gtest with the ray that showed them. Returns how many rays hit.
PropertyReport CheckRandomRays(const SceneObject& object, const SurfaceResidual& residual,
                               double extent, int rays, Rand15& random);

// A random unit vector from the generator.
Vector RandomUnitVector(Rand15& random);
// A random point in the cube [-extent, extent]^3.
Vector RandomPoint(Rand15& random, double extent);

}  // namespace veltra::testing
