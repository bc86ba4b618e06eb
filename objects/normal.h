// The normal of any object at a point, with spheres and planes, the kinds of small scenes, and
// patches, the kind of smooth meshes, called directly so that the tracer can take them in, and
// every other kind through its table.
#pragma once

#include "core/vector.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/sphere.h"
#include "scene/object.h"

namespace veltra {

// The object's normal operation applied to the point (see NormalOperation).
[[gnu::always_inline]] inline Vector NormalOf(const SceneObject& object, const Vector& point) {
  const NormalOperation normal = object.operations->normal;
  if (normal == SphereNormal) return SphereNormal(object, point);
  if (normal == PlaneNormal) return PlaneNormal(object, point);
  if (normal == PatchNormal) return PatchNormal(object, point);
  return normal(object, point);
}

}  // namespace veltra
