// Open cones and cylinders: the lateral surface of a truncated circular cone between a base
// circle and a cap circle, without end caps. A cylinder is a cone with equal radii.
#pragma once

#include "core/vector.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

struct Cone : SceneObject {
  Vector base;  // centre of the base circle
  double base_radius = 0.0;
  double base_offset = 0.0;  // -(axis . base)
  Vector cap;                // centre of the cap circle
  double cap_radius = 0.0;
  Vector frame_u;         // unit, across the axis
  Vector frame_v;         // frame_u x axis: unit, across the axis
  Vector axis;            // unit, from base towards cap
  double length = 0.0;    // distance from base to cap
  double slope = 0.0;     // change of radius per unit of height along the axis
  double axis_min = 0.0;  // smaller of axis . base and axis . cap
  double axis_max = 0.0;  // larger of the two
};

// Read a cone or cylinder block after its keyword and add the object to the scene.
void ParseCone(ParseContext& context);
void ParseCylinder(ParseContext& context);
// Creates a cone (equal radii make a cylinder), already on the object list. A cone whose base
// and cap coincide is kept with a zero axis and frame and is never hit.
Cone* CreateCone(ObjectLists& lists, const Vector& base, double base_radius, const Vector& cap,
                 double cap_radius);

int IntersectCone(const SceneObject& object, const Ray& ray, Hit& hit);
Vector ConeNormal(const SceneObject& object, const Vector& point);
int PrintCone(const SceneObject& object, Console& console);

// The operations of every cone's record (a record's operations field points to them).
const ObjectOperations& ConeOperations();

}  // namespace veltra
