// Flat polygons of four or more vertices: the plane of the first three, hit by the even-odd
// crossing rule in the coordinate plane the polygon projects onto largest.
#pragma once

#include "core/vector.h"
#include "objects/face.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

struct Polygon : SceneObject {
  const Vector* vertices = nullptr;  // vertex_count vertices in script order, kept in the store
  int vertex_count = 0;              // at least 4
  FacePlane plane;                   // the plane of the first three vertices
};

// Reads a polygon block after its keyword and adds the polygon to the scene.
void ParsePolygon(ParseContext& context);
// Creates a polygon from a copy of its vertices (at least 4, used as given), already on the
// object list.
Polygon* CreatePolygon(ObjectLists& lists, const Vector* vertices, int vertex_count);

int IntersectPolygon(const SceneObject& object, const Ray& ray, Hit& hit);
Vector PolygonNormal(const SceneObject& object, const Vector& point);
int PrintPolygon(const SceneObject& object, Console& console);

// The operations of every polygon's record (a record's operations field points to them).
const ObjectOperations& PolygonOperations();

}  // namespace veltra
