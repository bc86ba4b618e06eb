// Sphere: a centre and a radius.
#pragma once

#include "core/vector.h"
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

int IntersectSphere(const SceneObject& object, const Ray& ray, Hit& hit);
Vector SphereNormal(const SceneObject& object, const Vector& point);
int PrintSphere(const SceneObject& object, Console& console);

}  // namespace veltra
