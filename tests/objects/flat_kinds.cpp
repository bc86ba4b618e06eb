/*
 * Tests a flat convex face against a reference answer worked out here from its vertices alone.
 * CheckRandomFaces makes the faces; each one goes first through CheckRandomRays and then through
 * CheckAgainstConvexFace, which meets the ray with the plane and asks ClassifyInConvexFace on
 * which side of the edges the point lies. Both checks and the maker draw from one generator, so
 * changing the number or order of draws changes every later face and ray. Points too close to an
 * edge line to judge are left out of the comparison and of the returned count.
 */
#include "objects/flat_kinds.h"

#include <algorithm>

#include "support/object_properties.h"

namespace veltra::testing {
namespace {

// +1 when the point lies inside by more than margin from every edge line, -1 when it lies
// outside some edge line by more than margin, 0 when the test does not decide.
int ClassifyInConvexFace(const std::vector<Vector>& vertices, const Vector& normal, double margin,
                         const Vector& point) {
  bool near_an_edge = false;
  const std::size_t count = vertices.size();
  // A point near one edge line may still lie clearly outside another, so the loop goes on after a
  // near edge and only a clear outside ends it. The side test relies on normal following the
  // winding of the vertices; the modulo closes the ring from the last vertex to the first.
  for (std::size_t i = 0; i < count; ++i) {
    const Vector& a = vertices[i];
    const Vector& b = vertices[(i + 1) % count];
    const double side = Dot(Cross(b - a, point - a), normal);
    const double distance = DistanceToLine(a, b, point);
    if (distance <= margin) {
      near_an_edge = true;
    } else if (side < 0.0) {
      return -1;
    }
  }
  return near_an_edge ? 0 : 1;
}

}  // namespace

int CheckAgainstConvexFace(const SceneObject& object, const std::vector<Vector>& vertices,
                           double margin, int rays, Rand15& random) {
  const std::size_t count = vertices.size();
  const Vector& origin_vertex = vertices[0];
  // Spreads the two spans around the face: vertices 1 and 2 for a triangle, 2 and 4 for a hexagon.
  // Fewer than three vertices would break this and the normal below.
  const Vector span1 = vertices[count / 3] - origin_vertex;
  const Vector span2 = vertices[2 * count / 3] - origin_vertex;
  const Vector normal = Normalized(Cross(vertices[1] - vertices[0], vertices[2] - vertices[0]));
  int decided = 0;
  for (int i = 0; i < rays; ++i) {
    // A draw of 0.25 gives 0 and one of 0.75 gives 1, so targets fall both on the face and beyond
    // it on either side.
    const double s = random.NextUnit() * 2.0 - 0.5;
    const double t = random.NextUnit() * 2.0 - 0.5;
    const Vector target = origin_vertex + s * span1 + t * span2;
    const Vector start = RandomPoint(random, 4.0);
    if (LengthSquared(target - start) < 1e-6) continue;
    const Ray ray = MakeRay(start, target - start);
    const double den = Dot(normal, ray.direction);
    // Both vectors have unit length, so den is the cosine between them; near 0 the division below
    // would magnify rounding errors.
    if (std::fabs(den) < 0.01) continue;
    const double distance = Dot(normal, origin_vertex - ray.origin) / den;
    if (distance < 0.01) continue;
    const Vector point = ray.origin + distance * ray.direction;
    const int inside = ClassifyInConvexFace(vertices, normal, margin, point);
    if (inside == 0) continue;
    ++decided;
    Hit hit;
    const bool hits = Hits(object, ray, hit);
    SCOPED_TRACE(::testing::Message() << "ray " << i << " from (" << ray.origin.x << ", "
                                      << ray.origin.y << ", " << ray.origin.z << ") to ("
                                      << target.x << ", " << target.y << ", " << target.z << ")");
    EXPECT_EQ(hits, inside > 0);
    if (hits && inside > 0) {
      // The tolerance is absolute up to distance 1 and relative beyond it.
      EXPECT_NEAR(hit.distance, distance, 1e-9 * std::max(1.0, distance));
      EXPECT_EQ(hit.entering, 1);
    }
  }
  return decided;
}

void CheckRandomFaces(Rand15& random, double margin, const FaceMaker& make) {
  int hits = 0;
  int decided = 0;
  for (int instance = 0; instance < 100; ++instance) {
    // Declared before face and fresh for each instance, so the lists handed to the maker outlive
    // both checks of its object.
    ObjectLists lists;
    const RandomFace face = make(lists, random);
    SCOPED_TRACE(::testing::Message() << "instance " << instance);
    const std::vector<Vector>& v = face.vertices;
    const auto residual = [&](const Vector& point) {
      return DistanceToPlane(v[0], v[1], v[2], point);
    };
    hits += CheckRandomRays(*face.object, residual, 4.0, 100, random).hits;
    decided += CheckAgainstConvexFace(*face.object, v, margin, 100, random);
  }
  // Each check sends 100 rays at 100 faces, 10000 in all; these floors keep the test from passing
  // when almost nothing was hit or compared.
  EXPECT_GT(hits, 500);
  EXPECT_GT(decided, 5000);
}

}  // namespace veltra::testing
