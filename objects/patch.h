// Patches (smooth triangles): a triangle with a normal at each vertex; the normal at a point
// blends the three by the point's barycentric weights.
#pragma once

#include <cmath>

#include "core/constants.h"
#include "core/vector.h"
#include "objects/kind_support.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

// What a patch block gives: the k-th normal belongs to the k-th vertex.
struct PatchInput {
  Vector vertex1;
  Vector normal1;
  Vector vertex2;
  Vector normal2;
  Vector vertex3;
  Vector normal3;
};

// Nothing in a patch changes after creation: the blended normal is derived again from the hit
// point, with the operations the intersection used. Only the first vertex is kept (the box is
// made at creation), which keeps a record at 248 bytes. What the intersection reads comes first,
// next to the header, so that a test touches as few cache lines of the record as it can; the
// vertex normals, read only for a hit's shading, come last.
struct Patch : SceneObject {
  // Rows of the inverse of the matrix whose columns are E1 = P1 - P0, E2 = P2 - P0 and the unit
  // face normal F: applied to X - P0 it gives the weights a (of P1), b (of P2) and the signed
  // height over the plane. All zero for a patch without a face, which nothing hits.
  Vector to_local[3];
  Vector origin;             // the first vertex P0
  Vector vertex_normals[3];  // unit, each turned to the side of the face normal
};

// Reads a patch or smooth_triangle block after its keyword and adds the patch to the scene.
void ParsePatch(ParseContext& context);
// Turns each vertex normal to the side of the face normal, in place (not normalised).
void OrientVertexNormals(PatchInput& input);
// Creates a patch from the input (whose normals it orients in place), already on the object list.
Patch* CreatePatch(ObjectLists& lists, PatchInput& input);

// Inline, so that the search can take it into its loop (see objects/intersect.h).
inline int IntersectPatch(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Patch& patch = static_cast<const Patch&>(object);
  const double den = Dot(patch.to_local[2], ray.direction);
  if (std::fabs(den) < kTolerance) return 0;
  const double num = Dot(patch.to_local[2], patch.origin - ray.origin);
  // A quotient of opposite signs, or of a zero, is at most 0, below the tolerance: the division
  // is left out for the planes behind the ray (a NaN, which no branch here takes, misses below).
  if (den > 0.0 ? num <= 0.0 : num >= 0.0) return 0;
  const double t = num / den;
  if (t < kTolerance) return 0;
  const Vector d = (ray.origin + t * ray.direction) - patch.origin;
  const double a = Dot(patch.to_local[0], d);
  const double b = Dot(patch.to_local[1], d);
  if (!(a >= 0.0 && b >= 0.0 && a + b <= 1.0)) return 0;
  return RecordHit(object, t, 1, hit);
}

// The blended vertex normals at a hit point, unit. The tracer passes origin + distance *
// direction, the point the intersection computed, so the weights here are the intersection's
// own. Inline, so that the tracer can take it in (see objects/normal.h).
inline Vector PatchNormal(const SceneObject& object, const Vector& point) {
  const Patch& patch = static_cast<const Patch&>(object);
  const Vector d = point - patch.origin;
  const double a = Dot(patch.to_local[0], d);
  const double b = Dot(patch.to_local[1], d);
  Vector normal = (1.0 - a - b) * patch.vertex_normals[0] + a * patch.vertex_normals[1] +
                  b * patch.vertex_normals[2];
  Normalize(normal);
  return normal;
}
int PrintPatch(const SceneObject& object, Console& console);

// The operations of every patch's record (a record's operations field points to them).
const ObjectOperations& PatchOperations();

}  // namespace veltra
