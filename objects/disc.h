// Discs and rings: flat circles, with or without a round hole, seen from both sides. A disc is
// a ring whose hole has radius 0.
#pragma once

#include "core/vector.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

struct Disc : SceneObject {
  Vector center;
  Vector normal;                      // the script's normal scaled to unit length
  double d = 0.0;                     // -(normal . center): P . normal + d = 0 on the disc's plane
  double inner_radius_squared = 0.0;  // 0 for a disc
  double outer_radius_squared = 0.0;
};

// Read a disc or ring block after its keyword and add the object to the scene.
void ParseDisc(ParseContext& context);
void ParseRing(ParseContext& context);
// Creates a disc or ring (inner radius 0 for a disc), already on the object list.
Disc* CreateDisc(ObjectLists& lists, const Vector& center, const Vector& normal,
                 double inner_radius, double outer_radius);

int IntersectDisc(const SceneObject& object, const Ray& ray, Hit& hit);
Vector DiscNormal(const SceneObject& object, const Vector& point);
int PrintDisc(const SceneObject& object, Console& console);

// The operations of every disc's record (a record's operations field points to them).
const ObjectOperations& DiscOperations();

}  // namespace veltra
