// Helpers shared by the flat kinds (triangle, polygon, patch): the unit face normal, the plane a
// face lies in with the coordinate plane it is tested in, the even-odd crossing test, and the
// box around its vertices.
#pragma once

#include "core/vector.h"
#include "scene/object.h"

namespace veltra {

// The plane of a triangle or polygon and the two coordinates left when the one in which its
// normal is largest is dropped.
struct FacePlane {
  Vector normal;  // unit; zero for a face without a plane, which nothing hits
  // A point X lies on the plane when normal . X + offset = 0.
  double offset = 0.0;
  int u_axis = 1;  // coordinates of the projection: (1, 2), (0, 2) or (0, 1)
  int v_axis = 2;
};

// Scales a face's cross product to unit length. When the face has no normal (collinear or
// coincident vertices, or coordinates too large or too small to normalise), sets it to the
// zero vector and returns false: a zero normal makes every ray run "along" the face, so such a
// face is never hit and holds no NaN.
bool NormalizeFaceNormal(Vector& normal);

// The plane through the vertices a, b and c, with the normal (a - b) x (c - b) and the offset
// taken at a. A face without a normal keeps the zero normal, offset 0 and the projection
// (1, 2). Ties in the projection drop x before y and y before z.
FacePlane PlaneThrough(const Vector& a, const Vector& b, const Vector& c);

// Where an edge from (ui, vi) to (uj, vj) lies against the line v = pv through the point
// (pu, pv) of the crossing test. An end exactly on the line counts as above it.
enum class EdgeSpan {
  kMisses,     // does not cross the line, or runs along it
  kLeft,       // crosses it with both ends left of the point
  kStraddles,  // crosses it with one end on each side of the point: the caller decides
};
inline EdgeSpan SpanOfEdge(double ui, double vi, double uj, double vj, double pu, double pv) {
  if (vi == vj) return EdgeSpan::kMisses;
  if ((vi < pv) == (vj < pv)) return EdgeSpan::kMisses;
  const bool i_left = ui < pu;
  const bool j_left = uj < pu;
  if (i_left && j_left) return EdgeSpan::kLeft;
  if (i_left == j_left) return EdgeSpan::kMisses;
  return EdgeSpan::kStraddles;
}

// Sets the object's box to the extremes of the vertices' projections on the bounding axes.
void BoundVertices(const ObjectLists& lists, const Vector* vertices, int count,
                   SceneObject& object);
// Widens the object's box by margin on every side.
void WidenBounds(double margin, SceneObject& object);

}  // namespace veltra
