/*
 * Places a triangle mesh, gives it vertex normals and tells which triangles have no face, working
 * in place on one set of position and normal arrays. PlaceMesh runs the requested steps in a fixed
 * order, each on the result of the one before. Normals take part in scaling and rotation alone,
 * since moving or uniform fitting leaves directions as they are. ComputeVertexNormals overwrites
 * any normals present and reads positions through the triangles' indices, which must therefore be
 * in range.
 */
#include "objects/mesh_geometry.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

#include "objects/face.h"

namespace veltra {
namespace {

// Sine and cosine of an angle in degrees, exact at multiples of 90 degrees.
void SineCosine(double degrees, double& sine, double& cosine) {
  const double quarter = degrees / 90.0;
  // Whole quarter turns come from the table, so no rounding of pi tilts an axis. For -90 degrees
  // quarter is -1, turn is 3, the sine is -1 and the cosine is entry 0, which is 0. Adding 4 keeps
  // the index from being negative.
  if (quarter == std::floor(quarter) && std::fabs(quarter) < 1e15) {
    static constexpr double kSines[4] = {0.0, 1.0, 0.0, -1.0};
    const long turn = static_cast<long>(std::fmod(quarter, 4.0) + 4.0) % 4;
    sine = kSines[turn];
    cosine = kSines[(turn + 1) % 4];
    return;
  }
  const double radians = degrees * std::numbers::pi / 180.0;
  sine = std::sin(radians);
  cosine = std::cos(radians);
}

Vector Rotated(const Vector& v, const double (&sines)[3], const double (&cosines)[3]) {
  Vector r = v;
  // The whole vector is rebuilt at each step, so both new components are computed from the old
  // pair.
  r = {r.x, r.y * cosines[0] - r.z * sines[0], r.y * sines[0] + r.z * cosines[0]};
  r = {r.x * cosines[1] + r.z * sines[1], r.y, -r.x * sines[1] + r.z * cosines[1]};
  r = {r.x * cosines[2] - r.y * sines[2], r.x * sines[2] + r.y * cosines[2], r.z};
  return r;
}

void Rotate(const Vector& degrees, TriangleMesh& mesh) {
  double sines[3];
  double cosines[3];
  SineCosine(degrees.x, sines[0], cosines[0]);
  SineCosine(degrees.y, sines[1], cosines[1]);
  SineCosine(degrees.z, sines[2], cosines[2]);
  for (Vector& p : mesh.positions) p = Rotated(p, sines, cosines);
  for (Vector& n : mesh.normals) n = Rotated(n, sines, cosines);
}

void Scale(const Vector& scale, TriangleMesh& mesh) {
  for (Vector& p : mesh.positions) p = {p.x * scale.x, p.y * scale.y, p.z * scale.z};
  // Normals follow the inverse transpose, which for a scaling divides.
  for (Vector& n : mesh.normals) n = {n.x / scale.x, n.y / scale.y, n.z / scale.z};
}

void Translate(const Vector& offset, TriangleMesh& mesh) {
  for (Vector& p : mesh.positions) p = p + offset;
}

double Axis(const Vector& v, int axis) {
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

void Fit(const Vector& fit_min, const Vector& fit_max, TriangleMesh& mesh) {
  if (mesh.positions.empty()) return;
  Vector low = mesh.positions[0];
  Vector high = low;
  for (const Vector& p : mesh.positions) {
    low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
    high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
  }
  double factor = 0.0;
  bool found = false;
  for (int axis = 0; axis < 3; ++axis) {
    const double extent = Axis(high, axis) - Axis(low, axis);
    // A flat axis sets no limit and would divide by zero. A 2 by 4 by 0 mesh in a 10 by 10 by 10
    // box gets factors 5 and 2.5, and the smaller is kept.
    if (!(extent > 0.0)) continue;
    const double axis_factor = (Axis(fit_max, axis) - Axis(fit_min, axis)) / extent;
    factor = found ? std::fmin(factor, axis_factor) : axis_factor;
    found = true;
  }
  // All positions coincide, so the mesh is only moved.
  if (!found) factor = 1.0;
  const Vector target_centre = 0.5 * (fit_min + fit_max);
  const Vector centre = 0.5 * (low + high);
  const Vector offset = target_centre - factor * centre;
  for (Vector& p : mesh.positions) p = factor * p + offset;
}

// Positions compared by value, with -0 and 0 alike.
struct PositionKey {
  std::uint64_t bits[3];
  bool operator==(const PositionKey&) const = default;
};

PositionKey KeyOf(const Vector& p) {
  PositionKey key;
  // Adding 0.0 turns -0 into +0, so equal positions have equal bits, as both the comparison and
  // the hash need.
  const double values[3] = {p.x + 0.0, p.y + 0.0, p.z + 0.0};
  for (int k = 0; k < 3; ++k) std::memcpy(&key.bits[k], &values[k], sizeof values[k]);
  return key;
}

struct HashPosition {
  std::size_t operator()(const PositionKey& key) const {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (const std::uint64_t bits : key.bits) {
      // Mixing in the running hash makes the order of the coordinates count.
      hash ^= bits + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    }
    return static_cast<std::size_t>(hash);
  }
};

// The angle between the directions a and b, in radians.
double AngleBetween(const Vector& a, const Vector& b) {
  // Needs no unit vectors, and stays accurate near 0 and pi, where an arc cosine would lose
  // digits.
  return std::atan2(Length(Cross(a, b)), Dot(a, b));
}

}  // namespace

void PlaceMesh(const MeshPlacement& placement, TriangleMesh& mesh) {
  if (placement.has_scale) Scale(placement.scale, mesh);
  if (placement.has_rotate) Rotate(placement.rotate_degrees, mesh);
  // Follows the rotation because the fit measures the box of the turned positions.
  if (placement.has_fit) Fit(placement.fit_min, placement.fit_max, mesh);
  if (placement.has_translate) Translate(placement.translate, mesh);
}

void ComputeVertexNormals(TriangleMesh& mesh) {
  std::unordered_map<PositionKey, std::uint32_t, HashPosition> first_at;
  first_at.reserve(mesh.positions.size());
  std::vector<std::uint32_t> shared(mesh.positions.size());
  for (std::uint32_t v = 0; v < mesh.positions.size(); ++v) {
    // An existing entry is kept, so each vertex maps to the first one at its position: if vertices
    // 0 and 3 coincide, both get 0.
    shared[v] = first_at.try_emplace(KeyOf(mesh.positions[v]), v).first->second;
  }
  // Frees the entries before the sums are allocated.
  first_at = {};
  std::vector<Vector> sums(mesh.positions.size());
  for (const auto& triangle : mesh.triangles) {
    const Vector p[3] = {mesh.positions[triangle[0]], mesh.positions[triangle[1]],
                         mesh.positions[triangle[2]]};
    Vector face = Cross(p[1] - p[0], p[2] - p[0]);
    if (!NormalizeFaceNormal(face)) continue;
    for (int k = 0; k < 3; ++k) {
      // Weighting by angle makes the result independent of how a flat face is cut: a square's
      // corner split by the diagonal adds 45 + 45 degrees, the same as an unsplit 90.
      const double angle = AngleBetween(p[(k + 1) % 3] - p[k], p[(k + 2) % 3] - p[k]);
      Vector& sum = sums[shared[triangle[k]]];
      sum = sum + angle * face;
    }
  }
  mesh.normals.resize(mesh.positions.size());
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) mesh.normals[v] = sums[shared[v]];
}

bool IsDegenerate(const TriangleMesh& mesh, const std::array<std::uint32_t, 3>& triangle) {
  const Vector& a = mesh.positions[triangle[0]];
  const Vector& b = mesh.positions[triangle[1]];
  const Vector& c = mesh.positions[triangle[2]];
  // This cross product points opposite to the one in ComputeVertexNormals, but only whether it can
  // be normalised matters here.
  Vector normal = Cross(a - b, c - b);
  return !NormalizeFaceNormal(normal);
}

}  // namespace veltra
