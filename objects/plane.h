// One-sided infinite plane: seen only by rays that travel against the script's normal.
#pragma once

#include "core/constants.h"
#include "core/ray.h"
#include "core/vector.h"
#include "objects/kind_support.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

// Points P of the plane satisfy P . normal + d = 0.
struct Plane : SceneObject {
  Vector normal;   // the script's normal negated and scaled to unit length
  double d = 0.0;  // the script's distance
};

// Reads a plane block after its keyword and adds the plane to the scene.
void ParsePlane(ParseContext& context);
// Creates a plane from the negated script normal and the negated distance, already on the
// object list.
Plane* CreatePlane(ObjectLists& lists, const Vector& negated_normal, double negated_distance);

// What IntersectPlane works out from the ray's origin alone: origin . normal + d.
inline double SeePlaneFrom(const SceneObject& object, const Vector& origin) {
  const Plane& plane = static_cast<const Plane&>(object);
  return Dot(origin, plane.normal) + plane.d;
}

// IntersectPlane for the ray along direction from the origin that seen was worked out from.
inline int IntersectPlaneFrom(const SceneObject& object, double seen, const Vector& direction,
                              Hit& hit) {
  const Plane& plane = static_cast<const Plane&>(object);
  hit.entering = 0;
  const double v = Dot(direction, plane.normal);
  // Parallel to the plane, or travelling along the script's normal: seen from behind.
  if (!(v >= kTolerance)) return 0;
  const double t = -seen / v;
  if (!(t >= 0.0)) return 0;  // a distance of exactly 0 counts
  return RecordHit(object, t, 1, hit);
}

int IntersectPlane(const SceneObject& object, const Ray& ray, Hit& hit);
// Inline, so that the tracer can take it in (see objects/normal.h).
inline Vector PlaneNormal(const SceneObject& object, const Vector&) {
  return static_cast<const Plane&>(object).normal;
}
int PrintPlane(const SceneObject& object, Console& console);

// The operations of every plane's record (a record's operations field points to them).
const ObjectOperations& PlaneOperations();

}  // namespace veltra
