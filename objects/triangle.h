// Flat triangles: three vertices, hit by the even-odd crossing rule in the coordinate plane the
// triangle projects onto largest.
#pragma once

#include <array>

#include "core/vector.h"
#include "objects/face.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

// Only the projected vertices are kept (the box is made at creation): triangles come by the
// million in meshes, and this keeps a record at 160 bytes.
struct Triangle : SceneObject {
  FacePlane plane;
  double vertex_u[3] = {};  // the vertices' plane.u_axis coordinates, in script order
  double vertex_v[3] = {};  // the vertices' plane.v_axis coordinates
};

// Reads a triangle block after its keyword and adds the triangle to the scene.
void ParseTriangle(ParseContext& context);
// Creates a triangle from its vertices in script order, already on the object list.
Triangle* CreateTriangle(ObjectLists& lists, const std::array<Vector, 3>& vertices);

int IntersectTriangle(const SceneObject& object, const Ray& ray, Hit& hit);
Vector TriangleNormal(const SceneObject& object, const Vector& point);
int PrintTriangle(const SceneObject& object, Console& console);

// The operations of every triangle's record (a record's operations field points to them).
const ObjectOperations& TriangleOperations();

}  // namespace veltra
