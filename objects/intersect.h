// Intersecting any object, with the kinds that scenes hold by the thousand called directly, so
// that the compiler can inline them into the search, and every other kind through its table.
#pragma once

#include "core/ray.h"
#include "objects/patch.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/object.h"

namespace veltra {

// The object's intersect operation applied to the ray (see IntersectOperation).
[[gnu::always_inline]] inline int IntersectObject(const SceneObject& object, const Ray& ray,
                                                  Hit& hit) {
  const IntersectOperation intersect = object.operations->intersect;
  if (intersect == IntersectPatch) return IntersectPatch(object, ray, hit);
  if (intersect == IntersectTriangle) return IntersectTriangle(object, ray, hit);
  if (intersect == IntersectSphere) return IntersectSphere(object, ray, hit);
  return intersect(object, ray, hit);
}

}  // namespace veltra
