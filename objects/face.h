// Helpers shared by the flat kinds (triangle, polygon, patch): the unit face normal, the
// coordinate plane a face is tested in, and the box around its vertices.
#pragma once

#include "core/vector.h"
#include "objects/object.h"

namespace veltra {

// The two coordinates left when the one in which a face normal is largest is dropped:
// (1, 2), (0, 2) or (0, 1).
struct FaceProjection {
  int u_axis = 1;
  int v_axis = 2;
};

// Scales a face's cross product to unit length. When the face has no normal (collinear or
// coincident vertices, or coordinates too large or too small to normalise), sets it to the
// zero vector and returns false: a zero normal makes every ray run "along" the face, so such a
// face is never hit and holds no NaN.
bool NormalizeFaceNormal(Vector& normal);

// Ties drop x before y and y before z.
FaceProjection ChooseProjection(const Vector& normal);

// Sets the object's box to the extremes of the vertices' projections on the bounding axes.
void BoundVertices(const ObjectLists& lists, const Vector* vertices, int count,
                   SceneObject& object);
// Widens the object's box by margin on every side.
void WidenBounds(double margin, SceneObject& object);

}  // namespace veltra
