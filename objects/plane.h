// One-sided infinite plane: seen only by rays that travel against the script's normal.
#pragma once

#include "core/vector.h"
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

int IntersectPlane(const SceneObject& object, const Ray& ray, Hit& hit);
Vector PlaneNormal(const SceneObject& object, const Vector& point);
int PrintPlane(const SceneObject& object, Console& console);

}  // namespace veltra
