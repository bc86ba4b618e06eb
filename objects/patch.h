// Patches (smooth triangles): a triangle with a normal at each vertex; the normal at a point
// blends the three by the point's barycentric weights.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/constants.h"
#include "core/vector.h"
#include "objects/kind_support.h"
#include "scene/normal_table.h"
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
// made at creation), and the vertex normals are references into the scene's table of patch
// normals (ObjectLists::patch_normals), shared with the neighbouring patches: a record is 176
// bytes. What the intersection reads comes first, next to the header, so that a test touches as
// few cache lines of the record as it can.
struct Patch : SceneObject {
  // Rows of the inverse of the matrix whose columns are E1 = P1 - P0, E2 = P2 - P0 and the unit
  // face normal F: applied to X - P0 it gives the weights a (of P1), b (of P2) and the signed
  // height over the plane. All zero for a patch without a face, which nothing hits.
  Vector to_local[3];
  Vector origin;  // the first vertex P0
  // The references of the second and third vertex normals; the first's is the header's
  // kind_word (a word the header would otherwise leave as padding). Each normal is unit and
  // turned to the side of the face normal.
  std::uint32_t normal_references[2];
};

// The reference of the k-th vertex normal (k from 0), and the normal it names.
inline std::uint32_t NormalReference(const Patch& patch, int k) {
  return k == 0 ? patch.kind_word : patch.normal_references[k - 1];
}
inline Vector VertexNormal(const Patch& patch, int k) {
  return NormalTable::At(*patch.operations, NormalReference(patch, k));
}

// Reads a patch or smooth_triangle block after its keyword and adds the patch to the scene.
void ParsePatch(ParseContext& context);
// Turns each vertex normal to the side of the face normal, in place (not normalised).
void OrientVertexNormals(PatchInput& input);
// Creates a patch from the input (whose normals it orients in place), already on the object list;
// its normals go into the lists' table of patch normals, made with the first patch.
Patch* CreatePatch(ObjectLists& lists, PatchInput& input);
// The lists' table of patch normals, made when there is none yet.
NormalTable& PatchNormalTable(ObjectLists& lists);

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
  Vector normal = (1.0 - a - b) * VertexNormal(patch, 0) + a * VertexNormal(patch, 1) +
                  b * VertexNormal(patch, 2);
  Normalize(normal);
  return normal;
}
int PrintPatch(const SceneObject& object, Console& console);

// The operations of every patch's record. A record's operations field points to the copy its
// table of normals holds (see NormalTable), so compare the functions, not the address.
const ObjectOperations& PatchOperations();

}  // namespace veltra
