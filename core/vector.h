// Vectors, colours, rays and hits: the plain records every subsystem shares.
#pragma once

#include <cmath>

namespace veltra {

// ---- Vector -----------------------------------------------------------------
// A point, direction or normal. Operators keep the obvious left-to-right order of
// operations, so that a formula written with them evaluates exactly as written.
struct Vector {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

inline Vector operator+(const Vector& a, const Vector& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector operator-(const Vector& a, const Vector& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector operator-(const Vector& a) {
  return {-a.x, -a.y, -a.z};
}
inline Vector operator*(double s, const Vector& v) {
  return {s * v.x, s * v.y, s * v.z};
}
inline Vector operator*(const Vector& v, double s) {
  return {v.x * s, v.y * s, v.z * s};
}
inline bool operator==(const Vector& a, const Vector& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Dot product, the products added in the order x, y, z.
inline double Dot(const Vector& a, const Vector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector Cross(const Vector& a, const Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Squared length, the squares added in the order x, y, z.
inline double LengthSquared(const Vector& v) {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}
inline double Length(const Vector& v) {
  return std::sqrt(LengthSquared(v));
}

// Scales v in place by 1 / sqrt(x² + y² + z²). There is no guard for the zero vector:
// callers that can meet one must test for it first.
inline void Normalize(Vector& v) {
  const double inverse = 1.0 / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  v.x *= inverse;
  v.y *= inverse;
  v.z *= inverse;
}

inline Vector Normalized(Vector v) {
  Normalize(v);
  return v;
}

// Component by index: 0 is x, 1 is y, 2 is z.
inline double Component(const Vector& v, int axis) {
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}
inline double& Component(Vector& v, int axis) {
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

}  // namespace veltra
