#include "objects/face.h"

#include <cmath>

namespace veltra {

bool NormalizeFaceNormal(Vector& normal) {
  Normalize(normal);
  // A NaN fails both comparisons, as does the zero vector that an overflow leaves.
  const double length_squared = LengthSquared(normal);
  if (length_squared > 0.5 && length_squared < 2.0) return true;
  normal = Vector{};
  return false;
}

FacePlane PlaneThrough(const Vector& a, const Vector& b, const Vector& c) {
  FacePlane plane;
  const Vector e1 = a - b;
  const Vector e2 = c - b;
  plane.normal = Cross(e1, e2);
  if (!NormalizeFaceNormal(plane.normal)) return plane;
  // Drop the coordinate in which the normal is largest.
  const double nx = std::fabs(plane.normal.x);
  const double ny = std::fabs(plane.normal.y);
  const double nz = std::fabs(plane.normal.z);
  if (nx >= ny && nx >= nz) {
    plane.u_axis = 1;
    plane.v_axis = 2;
  } else if (ny >= nx && ny >= nz) {
    plane.u_axis = 0;
    plane.v_axis = 2;
  } else {
    plane.u_axis = 0;
    plane.v_axis = 1;
  }
  plane.offset = -Dot(plane.normal, a);
  return plane;
}

void BoundVertices(const ObjectLists& lists, const Vector* vertices, int count,
                   SceneObject& object) {
  for (int axis = 0; axis < 3; ++axis) {
    // Starting from the first vertex rather than from +-1e10 gives the same box for every face
    // within that range and still encloses a face beyond it.
    double low = Dot(lists.axes[axis], vertices[0]);
    double high = low;
    for (int i = 1; i < count; ++i) {
      const double value = Dot(lists.axes[axis], vertices[i]);
      if (value < low) low = value;
      if (value > high) high = value;
    }
    Component(object.bounds_min, axis) = low;
    Component(object.bounds_max, axis) = high;
  }
}

void WidenBounds(double margin, SceneObject& object) {
  for (int axis = 0; axis < 3; ++axis) {
    Component(object.bounds_min, axis) -= margin;
    Component(object.bounds_max, axis) += margin;
  }
}

}  // namespace veltra
