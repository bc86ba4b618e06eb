#include "objects/triangle.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/constants.h"
#include "objects/flat_kinds.h"
#include "objects/polygon.h"
#include "scene/parse_context.h"

namespace veltra::testing {
namespace {

const std::array<Vector, 3> kCorner = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
// Its long edge runs along u = v on the left of the triangle.
const std::array<Vector, 3> kLeftSlant = {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}};

TEST(Triangle, BlockCreatesTheTriangleWithItsPlaneAndBox) {
  ParseFixture fixture;
  const Triangle& triangle = ParseBlockAs<Triangle>(
      fixture, ParseTriangle, "{ vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> }");
  EXPECT_EQ(triangle.kind, KIND_TRIANGLE);
  EXPECT_EQ(triangle.plane.normal, (Vector{0, 0, -1}));
  EXPECT_EQ(triangle.plane.offset, 0.0);
  EXPECT_EQ(triangle.plane.u_axis, 0);
  EXPECT_EQ(triangle.plane.v_axis, 1);
  EXPECT_EQ(triangle.bounds_min, (Vector{-0.001, -0.001, -0.001}));
  EXPECT_EQ(triangle.bounds_max, (Vector{1.001, 1.001, 0.001}));
  EXPECT_NE(SurfaceOf(triangle), nullptr);
  EXPECT_EQ(fixture.context.counts.triangle, 1);
  EXPECT_EQ(fixture.scene.lists.object_count, 1);
  ExpectPrint(triangle, "triangle\n");
}

TEST(Triangle, RecordStaysSmallForMeshes) {
  EXPECT_LE(sizeof(Triangle), 160u);
}

constexpr RayChecks kTriangleRays{1, 1e-12, MissRecord::kEnteringCleared};

TEST(Triangle, IntersectionCases) {
  const double tilt = 0.0011;  // |normal . direction| just above the tolerance
  const double flat = 0.0009;  // and just below it
  const RayCase corner_cases[] = {
      {"inside, from the front", {0.25, 0.25, 5}, {0, 0, -1}, 1, 5.0},
      {"inside, from the back", {0.25, 0.25, -5}, {0, 0, 1}, 1, 5.0},
      {"beyond the long edge: two crossings", {0.75, 0.75, 5}, {0, 0, -1}, 0, 0},
      {"left of the triangle", {-0.25, 0.25, 5}, {0, 0, -1}, 0, 0},
      {"along the plane", {0, 0, 5}, {1, 0, 0}, 0, 0},
      {"plane behind the origin", {0.25, 0.25, 5}, {0, 0, 1}, 0, 0},
      {"origin on the plane", {0.25, 0.25, 0}, {0, 0, -1}, 0, 0},
      {"plane nearer than the tolerance", {0.25, 0.25, 0.0009}, {0, 0, -1}, 0, 0},
      {"plane just beyond the tolerance", {0.25, 0.25, 0.0011}, {0, 0, -1}, 1, 0.0011},
      {"grazing just steeper than the tolerance",
       {0.25 - std::sqrt(1 - tilt * tilt), 0.25, tilt},
       {std::sqrt(1 - tilt * tilt), 0, -tilt},
       1,
       1.0},
      {"grazing just flatter than the tolerance",
       {0.25 - std::sqrt(1 - flat * flat), 0.25, flat},
       {std::sqrt(1 - flat * flat), 0, -flat},
       0,
       0},
      // An edge end exactly on the line v = pv counts as above it, so the lowest edge is out...
      {"on the lowest edge", {0.25, 0, 5}, {0, 0, -1}, 0, 0},
      {"just above the lowest edge", {0.25, 1e-9, 5}, {0, 0, -1}, 1, 5.0},
      // ...an edge along v on the left counts only with both ends strictly left of the point...
      {"on the left edge", {0, 0.25, 5}, {0, 0, -1}, 0, 0},
      {"just right of the left edge", {1e-9, 0.25, 5}, {0, 0, -1}, 1, 5.0},
      // ...and a slanted edge counts when it crosses less than the tolerance to the right, which
      // takes that band off a triangle whose slanted edge lies on its right...
      {"within the tolerance inside a right slant", {0.4995, 0.5, 5}, {0, 0, -1}, 0, 0},
      {"beyond the tolerance inside a right slant", {0.4985, 0.5, 5}, {0, 0, -1}, 1, 5.0},
  };
  // ...and adds it to one whose slanted edge lies on its left.
  const RayCase left_slant_cases[] = {
      {"within the tolerance outside a left slant", {0.4995, 0.5, 5}, {0, 0, -1}, 1, 5.0},
      {"beyond the tolerance outside a left slant", {0.4985, 0.5, 5}, {0, 0, -1}, 0, 0},
  };
  ObjectLists lists;
  ExpectRayCases(*CreateTriangle(lists, kCorner), corner_cases, kTriangleRays);
  ExpectRayCases(*CreateTriangle(lists, kLeftSlant), left_slant_cases, kTriangleRays);
}

TEST(Triangle, NormalIsThePlaneNormalEverywhere) {
  ObjectLists lists;
  const Triangle* triangle = CreateTriangle(lists, kCorner);
  EXPECT_EQ(TriangleNormal(*triangle, {0.25, 0.25, 0}), (Vector{0, 0, -1}));
  EXPECT_EQ(TriangleNormal(*triangle, {7, -3, 2}), (Vector{0, 0, -1}));
}

struct ProjectionCase {
  const char* name;
  std::array<Vector, 3> vertices;
  int u_axis;
  int v_axis;
};

TEST(Triangle, ProjectsOntoThePlaneItCoversMost) {
  const ProjectionCase cases[] = {
      {"plane x = 2", {{{2, 0, 0}, {2, 1, 0}, {2, 0, 1}}}, 1, 2},
      {"plane y = -3", {{{0, -3, 0}, {1, -3, 0}, {0, -3, 1}}}, 0, 2},
      {"plane z = 1", {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, 0, 1},
      {"|x| = |y| > |z|: x dropped", {{{1, 0, 0}, {0, 1, 0}, {1, 0, 1}}}, 1, 2},
      {"|y| = |z| > |x|: y dropped", {{{0, 1, 0}, {0, 0, 1}, {1, 1, 0}}}, 0, 2},
      {"|x| = |y| = |z|: x dropped", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1, 2},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectLists lists;
    const Triangle* triangle = CreateTriangle(lists, c.vertices);
    EXPECT_EQ(triangle->plane.u_axis, c.u_axis);
    EXPECT_EQ(triangle->plane.v_axis, c.v_axis);
    // The centroid is hit along the normal from either side.
    const Vector centroid = (1.0 / 3.0) * (c.vertices[0] + c.vertices[1] + c.vertices[2]);
    for (const double side : {1.0, -1.0}) {
      Hit hit;
      const Vector offset = (3.0 * side) * triangle->plane.normal;
      EXPECT_TRUE(Hits(*triangle, MakeRay(centroid + offset, -1.0 * offset), hit));
      EXPECT_NEAR(hit.distance, 3.0, 1e-12);
    }
  }
}

TEST(Triangle, BoxEnclosesTrianglesFarOut) {
  ObjectLists lists;
  const Triangle* triangle = CreateTriangle(lists, {{{-3e10, 0, 0}, {-2e10, 0, 0}, {-2e10, 1, 0}}});
  EXPECT_EQ(triangle->bounds_min.x, -3e10 - 0.001);
  EXPECT_EQ(triangle->bounds_max.x, -2e10 + 0.001);
}

TEST(Triangle, TrianglesWithoutAPlaneAreNeverHit) {
  const std::array<Vector, 3> cases[] = {
      {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},            // collinear
      {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}},            // two vertices coincide
      {{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},            // all three coincide
      {{{0, 0, 0}, {1e-170, 0, 0}, {0, 1e-170, 0}}},  // too small to normalise
      {{{0, 0, 0}, {1e200, 0, 0}, {0, 1e200, 0}}},    // too large to normalise
  };
  for (const std::array<Vector, 3>& vertices : cases) {
    SCOPED_TRACE(::testing::Message() << "second vertex x " << vertices[1].x);
    ParseFixture fixture;
    const Triangle* triangle = CreateTriangle(fixture.scene.lists, vertices);
    EXPECT_TRUE(IsFinite(triangle->plane.normal));
    EXPECT_TRUE(std::isfinite(triangle->plane.offset));
    for (const Vector& vertex : vertices) {
      EXPECT_LE(triangle->bounds_min.x, vertex.x);
      EXPECT_GE(triangle->bounds_max.x, vertex.x);
    }
    ExpectNeverHit(*triangle);
  }
}

TEST(Triangle, BlockErrors) {
  const BlockErrorCase cases[] = {
      {"\nvertex <0 0 0>", " Opening bracket '{' expected", 2},
      {"{\n}", " Too few vertices in triangle structure", 2},
      {"{\nvertex <0 0 0>\nvertex <1 0 0>\n}", " Too few vertices in triangle structure", 4},
      // The fourth vertex fails before its (broken) vector is read.
      {"{\nvertex <0 0 0>\nvertex <1 0 0>\nvertex <0 1 0>\nvertex <\n",
       " Too many vertices in triangle structure", 5},
      {"{\nvertex <0 0 0>\nnormal <0 0 1>", " Unkown parameter in triangle structure", 3},
      {"{\nvertex <0 0 0>\n", " Unkown parameter in triangle structure", 3},
      {"{\nvertex <0 0>\n}", " z componente expected", 2},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParseTriangle, error);
}

TEST(Triangle, RandomRaysHitOnlyTheFace) {
  Rand15 random(17);
  CheckRandomFaces(random, 0.01, [](ObjectLists& lists, Rand15& random) {
    const std::array<Vector, 3> vertices = {RandomPoint(random, 2.0), RandomPoint(random, 2.0),
                                            RandomPoint(random, 2.0)};
    return RandomFace{CreateTriangle(lists, vertices), {vertices.begin(), vertices.end()}};
  });
}

// The triangle and the polygon reckon an edge's distance from the point in two ways, equal in
// exact arithmetic. Where that distance is the tolerance to a few units in the last place, they
// round to different sides of it, so the same three vertices make a triangle and a polygon that
// disagree: this is why each kind keeps its own crossing test.
TEST(Triangle, CrossingTestRoundsApartFromThePolygonsAtTheTolerance) {
  const std::array<Vector, 3> vertices = {{{0, 0, 0}, {3, 1, 0}, {3, -1, 0}}};
  ObjectLists lists;
  const Triangle* triangle = CreateTriangle(lists, vertices);
  const Polygon* polygon = CreatePolygon(lists, vertices.data(), 3);
  ASSERT_NE(triangle, nullptr);
  ASSERT_NE(polygon, nullptr);
  const struct {
    Vector origin;  // above the plane z = 0; the edge from (0, 0) to (3, 1) runs at u = 3 v
    bool triangle_hit;
    bool polygon_hit;
  } cases[] = {
      {{2.503613, 0.834871, 5}, true, false},           // w rounds below 0.001, then above it
      {{0.5754799999999998, 0.19216, 5}, false, true},  // w rounds above 0.001, then below it
      {{2.0, 0.5, 5}, true, true},                      // clearly inside
      {{1.4, 0.5, 5}, false, false},                    // clearly left of the edge
  };
  for (const auto& c : cases) {
    const Ray ray = MakeRay(c.origin, {0, 0, -1});
    Hit hit;
    EXPECT_EQ(Hits(*triangle, ray, hit), c.triangle_hit) << c.origin.x << ", " << c.origin.y;
    EXPECT_EQ(Hits(*polygon, ray, hit), c.polygon_hit) << c.origin.x << ", " << c.origin.y;
  }
}

}  // namespace
}  // namespace veltra::testing
