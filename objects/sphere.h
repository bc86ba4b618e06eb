// Sphere: a centre and a radius.
#pragma once

#include <cmath>

#include "core/constants.h"
#include "core/vector.h"
#include "objects/kind_support.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

struct Sphere : SceneObject {
  Vector center;
  double radius = 0.0;
  double radius_squared = 0.0;
};

// Reads a sphere block after its keyword and adds the sphere to the scene.
void ParseSphere(ParseContext& context);
// Creates a sphere, already on the object list.
Sphere* CreateSphere(ObjectLists& lists, const Vector& center, double radius);

// What IntersectSphere works out from the ray's origin alone, which rays from one point share.
struct SphereSeenFrom {
  Vector v;  // centre - origin
  double s;  // v . v
};

inline SphereSeenFrom SeeSphereFrom(const SceneObject& object, const Vector& origin) {
  const Sphere& sphere = static_cast<const Sphere&>(object);
  const Vector v = sphere.center - origin;
  return {v, Dot(v, v)};
}

// The rest of IntersectSphere once b = direction . v and disc = b * b - s + radius^2 are known:
// the nearer root beyond the tolerance, else the farther one.
inline int IntersectSphereWith(const SceneObject& object, double s, double b, double disc,
                               Hit& hit) {
  const Sphere& sphere = static_cast<const Sphere&>(object);
  if (!(disc >= 0.0)) return 0;  // also refuses a NaN
  const double q = std::sqrt(disc);
  double t = b - q;
  if (t < kTolerance) t = b + q;
  if (!(t >= kTolerance)) return 0;
  return RecordHit(object, t, s > sphere.radius_squared + kTolerance ? 1 : 0, hit);
}

// IntersectSphere for the ray along direction from the origin that seen was worked out from.
inline int IntersectSphereFrom(const SceneObject& object, const SphereSeenFrom& seen,
                               const Vector& direction, Hit& hit) {
  const Sphere& sphere = static_cast<const Sphere&>(object);
  const double b = Dot(direction, seen.v);
  const double disc = b * b - seen.s + sphere.radius_squared;
  return IntersectSphereWith(object, seen.s, b, disc, hit);
}

// Inline, so that the search can take it into its loop (see objects/intersect.h).
inline int IntersectSphere(const SceneObject& object, const Ray& ray, Hit& hit) {
  return IntersectSphereFrom(object, SeeSphereFrom(object, ray.origin), ray.direction, hit);
}

// Inline, so that the tracer can take it in (see objects/normal.h).
inline Vector SphereNormal(const SceneObject& object, const Vector& point) {
  return Normalized(point - static_cast<const Sphere&>(object).center);
}
int PrintSphere(const SceneObject& object, Console& console);

// The operations of every sphere's record (a record's operations field points to them).
const ObjectOperations& SphereOperations();

}  // namespace veltra
