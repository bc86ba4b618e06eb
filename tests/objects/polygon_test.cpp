/*
 * Checks flat polygons from script block to ray hit. A polygon takes its plane from its first
 * three vertices, drops the coordinate axis along which the normal is largest, and decides whether
 * a hit point is inside by counting edge crossings in the remaining two. The tests pin down each
 * stage: stored data, edge and corner rules, concave and self-crossing outlines, the choice of
 * axes, and outlines that give no plane. Random polygons then check the whole path.
 */
#include "objects/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "objects/flat_kinds.h"
#include "scene/parse_context.h"

namespace veltra::testing {
namespace {

// Counter-clockwise seen from +z, yet the stored normal is <0 0 -1>: the plane keeps the negated
// cross product of the first edges.
const std::vector<Vector> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Some callers pass a temporary vector and use the polygon afterwards, so the polygon must not
// refer to the caller's vertices once this returns.
const Polygon* Create(ObjectLists& lists, const std::vector<Vector>& vertices) {
  return CreatePolygon(lists, vertices.data(), static_cast<int>(vertices.size()));
}

TEST(Polygon, BlockCreatesThePolygonWithItsPlaneAndBox) {
  ParseFixture fixture;
  const Polygon& polygon = ParseBlockAs<Polygon>(
      fixture, ParsePolygon, "{ 4 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0> }");
  EXPECT_EQ(polygon.kind, KIND_POLYGON);
  ASSERT_EQ(polygon.vertex_count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(polygon.vertices[i], kSquare[i]);
  EXPECT_EQ(polygon.plane.normal, (Vector{0, 0, -1}));
  EXPECT_EQ(polygon.plane.offset, 0.0);
  EXPECT_EQ(polygon.plane.u_axis, 0);
  EXPECT_EQ(polygon.plane.v_axis, 1);
  // Unlike the triangle's and the patch's, the polygon's box is not widened.
  EXPECT_EQ(polygon.bounds_min, (Vector{0, 0, 0}));
  EXPECT_EQ(polygon.bounds_max, (Vector{1, 1, 0}));
  EXPECT_NE(SurfaceOf(polygon), nullptr);
  EXPECT_EQ(fixture.context.counts.polygon, 1);
  EXPECT_EQ(fixture.scene.lists.object_count, 1);
  ExpectPrint(polygon, "polygon\n");
  // The point is nowhere near the square; a flat face has the same normal everywhere.
  EXPECT_EQ(PolygonNormal(polygon, {3, 4, 5}), (Vector{0, 0, -1}));
}

// The 1 is expected for rays from either side: unlike a plane, a polygon is seen from both.
constexpr RayChecks kPolygonRays{1, 1e-12, MissRecord::kAnything};

// At (0.5, 1) the left edge runs from v = 0, below, to v = 1, counted as above, and lies to the
// left: one crossing, inside. At (0.5, 0) both its ends count as above, so nothing is crossed. The
// slanted ray reaches (0.5, 0.5, 0) after 5 steps of its direction, not after 5 units of length.
const RayCase kSquareCases[] = {
    {"inside, from the front", {0.5, 0.5, 5}, {0, 0, -1}, 1, 5.0},
    {"inside, from the back", {0.5, 0.5, -5}, {0, 0, 1}, 1, 5.0},
    {"right of the square: two crossings", {1.5, 0.5, 5}, {0, 0, -1}, 0, 0},
    {"left of the square", {-0.5, 0.5, 5}, {0, 0, -1}, 0, 0},
    {"above the square", {0.5, 1.5, 5}, {0, 0, -1}, 0, 0},
    {"slanted ray inside", {-4.5, 0.5, 5}, {1, 0, -1}, 1, 5.0},
    {"along the plane", {0, 0, 5}, {1, 0, 0}, 0, 0},
    {"plane behind the origin", {0.5, 0.5, 5}, {0, 0, 1}, 0, 0},
    {"plane nearer than the tolerance", {0.5, 0.5, 0.0009}, {0, 0, -1}, 0, 0},
    {"plane just beyond the tolerance", {0.5, 0.5, 0.0011}, {0, 0, -1}, 1, 0.0011},
    // Ends on the line v = pv count as above it and only edges strictly left of the point
    // count, so the square holds its top and right edges but not its bottom and left ones.
    {"on the lowest edge", {0.5, 0, 5}, {0, 0, -1}, 0, 0},
    {"on the highest edge", {0.5, 1, 5}, {0, 0, -1}, 1, 5.0},
    {"on the left edge", {0, 0.5, 5}, {0, 0, -1}, 0, 0},
    {"on the right edge", {1, 0.5, 5}, {0, 0, -1}, 1, 5.0},
    {"on the top right corner", {1, 1, 5}, {0, 0, -1}, 1, 5.0},
    {"on the bottom left corner", {0, 0, 5}, {0, 0, -1}, 0, 0},
};

TEST(Polygon, SquareIntersectionCases) {
  ObjectLists lists;
  ExpectRayCases(*Create(lists, kSquare), kSquareCases, kPolygonRays);
}

// The repeated vertex is kept, which adds an edge of zero length. Both its ends lie on the same
// side of any line, so it never counts as a crossing.
TEST(Polygon, ClosingVertexRepeatedChangesNothing) {
  ObjectLists lists;
  std::vector<Vector> closed = kSquare;
  closed.push_back(kSquare[0]);
  const Polygon* polygon = Create(lists, closed);
  EXPECT_EQ(polygon->vertex_count, 5);
  ExpectRayCases(*polygon, kSquareCases, kPolygonRays);
}

TEST(Polygon, EvenOddRuleOnConcaveAndCrossedOutlines) {
  ObjectLists lists;
  // An L: the notch at the top right is outside.
  const Polygon* ell =
      Create(lists, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}});
  // The notch point (1.5, 1.5) has the edges at u = 0 and u = 1 on its left, an even count, while
  // (1.5, 0.5) has only the one at u = 0.
  const RayCase ell_cases[] = {
      {"lower arm", {1.5, 0.5, 5}, {0, 0, -1}, 1, 5.0},
      {"upper arm", {0.5, 1.5, 5}, {0, 0, -1}, 1, 5.0},
      {"notch", {1.5, 1.5, 5}, {0, 0, -1}, 0, 0},
  };
  ExpectRayCases(*ell, ell_cases, kPolygonRays);
  // A five-pointed star drawn in one stroke: its centre is crossed twice and is outside.
  std::vector<Vector> star;
  for (int k = 0; k < 5; ++k) {
    // Each step is 4/5 of pi, or 144 degrees, so the stroke skips a point every time and crosses
    // itself.
    const double angle = kPi / 2 + k * 4 * kPi / 5;
    star.push_back({std::cos(angle), std::sin(angle), 0});
  }
  const RayCase star_cases[] = {
      {"centre", {0, 0, 5}, {0, 0, -1}, 0, 0},
      {"top point", {0, 0.8, 5}, {0, 0, -1}, 1, 5.0},
  };
  ExpectRayCases(*Create(lists, star), star_cases, kPolygonRays);
  // Slanted edges take a band of the tolerance off on the right of the polygon and add one on
  // its left: this trapezium's left edge runs along u = v.
  const RayCase left_slant_cases[] = {
      {"within the tolerance outside the left slant", {0.4995, 0.5, 5}, {0, 0, -1}, 1, 5.0},
      {"beyond the tolerance outside the left slant", {0.4985, 0.5, 5}, {0, 0, -1}, 0, 0},
  };
  // At v = 0.5 the slant is at u = 0.5 and counts as left of points down to 0.499: 0.4995 gets one
  // crossing and is inside, 0.4985 gets none. The repeated vertex brings the count to four, the
  // fewest a script block may declare.
  ExpectRayCases(*Create(lists, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {2, 2, 0}}), left_slant_cases,
                 kPolygonRays);
  const RayCase right_slant_cases[] = {
      {"within the tolerance inside the right slant", {0.9995, 1, 5}, {0, 0, -1}, 0, 0},
      {"beyond the tolerance inside the right slant", {0.9985, 1, 5}, {0, 0, -1}, 1, 5.0},
  };
  // At v = 1 the slant is at u = 1. For 0.9995 it already counts as left, which with the edge at u
  // = 0 makes two crossings and a miss; for 0.9985 only the edge at u = 0 counts.
  ExpectRayCases(*Create(lists, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}}), right_slant_cases,
                 kPolygonRays);
}

TEST(Polygon, ProjectsOntoThePlaneItCoversMost) {
  ObjectLists lists;
  // The face lies in x = 2, so x is dropped and y and z remain; keeping x would flatten the
  // outline to a line.
  const Polygon* side = Create(lists, {{2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1}});
  EXPECT_EQ(side->plane.u_axis, 1);
  EXPECT_EQ(side->plane.v_axis, 2);
  Hit hit;
  EXPECT_TRUE(Hits(*side, MakeRay({5, 0.5, 0.5}, {-1, 0, 0}), hit));
  EXPECT_EQ(hit.distance, 3.0);
  // Normal along (1, 1, 0): x wins the tie.
  const Polygon* diagonal = Create(lists, {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 1}});
  EXPECT_EQ(diagonal->plane.u_axis, 1);
  EXPECT_EQ(diagonal->plane.v_axis, 2);
  // The ray meets x + y = 1 at (0.5, 0.5), 1.5 steps of <-1 -1 0> away. The expected value has the
  // factor sqrt(2) because it is a length along a unit direction, unlike the distances in the ray
  // tables.
  EXPECT_TRUE(Hits(*diagonal, MakeRay({2, 2, 0.5}, {-1, -1, 0}), hit));
  EXPECT_NEAR(hit.distance, 1.5 * std::sqrt(2.0), 1e-12);
}

// The fourth vertex of the first two cases is off the line but cannot rescue the plane. In the
// last case the cross product reaches 1e400 and overflows, and the stored plane must still be
// finite.
TEST(Polygon, PolygonsWithoutAPlaneAreNeverHit) {
  const std::vector<Vector> cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}},               // first three collinear
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},               // first two coincide
      {{0, 0, 0}, {1e200, 0, 0}, {0, 1e200, 0}, {-1e200, 0, 0}},  // too large to normalise
  };
  for (const std::vector<Vector>& vertices : cases) {
    SCOPED_TRACE(::testing::Message() << "second vertex x " << vertices[1].x);
    ObjectLists lists;
    const Polygon* polygon = Create(lists, vertices);
    EXPECT_TRUE(IsFinite(polygon->plane.normal));
    EXPECT_TRUE(std::isfinite(polygon->plane.offset));
    ExpectNeverHit(*polygon);
  }
}

// The vertex count is judged as soon as it is read, so a 3 fails on its own line before any
// vertex. Too few vertices can only be noticed at the closing bracket.
TEST(Polygon, BlockErrors) {
  const BlockErrorCase cases[] = {
      {"\n4", " Opening bracket '{' expected", 2},
      {"{\nvertex <0 0 0>", " Integer value expected", 2},
      {"{\n3\nvertex <0 0 0>", " valid number of vertices expected", 2},
      {"{\n0\n}", " valid number of vertices expected", 2},
      {"{\n-2\n}", " valid number of vertices expected", 2},
      {"{\n4\n}", " Too few vertices in polygon structure", 3},
      {"{ 4\nvertex <0 0 0>\nvertex <1 0 0>\nvertex <1 1 0>\n}",
       " Too few vertices in polygon structure", 5},
      // The fifth vertex fails before its (broken) vector is read.
      {"{ 4\nvertex <0 0 0>\nvertex <1 0 0>\nvertex <1 1 0>\nvertex <0 1 0>\nvertex <\n",
       " Too many vertices in polygon structure", 6},
      {"{ 4\nvertex <0 0 0>\nnormal <0 0 1>", " Unkown parameter in polygon structure", 3},
      {"{ 4\nvertex <0 0 0>\n", " Unkown parameter in polygon structure", 3},
      // A count far beyond what the block gives reserves nothing and fails at the end.
      {"{ 2147483647\nvertex <0 0 0>\nvertex <1 0 0>\nvertex <1 1 0>\nvertex <0 1 0>\n}",
       " Too few vertices in polygon structure", 6},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParsePolygon, error);
}

TEST(Polygon, ManyVerticesAreKept) {
  std::string script = "{ 1000";
  for (int k = 0; k < 1000; ++k) {
    const double angle = 2 * kPi * k / 1000;
    script += " vertex <" + std::to_string(std::cos(angle)) + " " +
              std::to_string(std::sin(angle)) + " 0>";
  }
  script += " }";
  ParseFixture fixture;
  const Polygon& polygon = ParseBlockAs<Polygon>(fixture, ParsePolygon, script);
  EXPECT_EQ(polygon.vertex_count, 1000);
  // std::to_string writes six decimals, so the expected value goes through the same rounding as
  // the script.
  EXPECT_EQ(polygon.vertices[999].y, std::stod(std::to_string(std::sin(2 * kPi * 999 / 1000))));
  Hit hit;
  EXPECT_TRUE(Hits(polygon, MakeRay({0.1, 0.2, 3}, {0, 0, -1}), hit));
  // (0.8, 0.8) is about 1.13 from the centre, outside the circle but within the polygon's box, so
  // the box alone cannot turn this ray away.
  EXPECT_FALSE(Hits(polygon, MakeRay({0.8, 0.8, 3}, {0, 0, -1}), hit));
}

// A convex polygon of four to eight vertices on a circle in a random plane.
std::vector<Vector> RandomConvexPolygon(Rand15& random) {
  const Vector center = RandomPoint(random, 1.5);
  const Vector normal = RandomUnitVector(random);
  // Normal and u are perpendicular unit vectors, which makes v a unit vector too, so the points
  // built from u and v lie on a true circle.
  const Vector u = Normalized(Cross(normal, RandomUnitVector(random)));
  const Vector v = Cross(normal, u);
  const double radius = 0.2 + random.NextUnit();
  const int count = 4 + static_cast<int>(random.Next() % 5);
  std::vector<Vector> vertices;
  double angle = 0.0;
  for (int k = 0; k < count; ++k) {
    // The angle only grows, so the vertices follow one another round the circle at uneven gaps.
    // With four vertices and a NextUnit of 0.5 the step is 360 / 5.5, about 65 degrees.
    angle += (0.5 + random.NextUnit()) * (2 * kPi / (count + 1.5));
    vertices.push_back(center + (radius * std::cos(angle)) * u + (radius * std::sin(angle)) * v);
  }
  return vertices;
}

TEST(Polygon, RandomRaysHitOnlyTheFace) {
  Rand15 random(29);
  // Slanted edges are off by up to the tolerance of 0.001, so the undecided band has to be wider
  // than that.
  CheckRandomFaces(random, 0.01, [](ObjectLists& lists, Rand15& random) {
    std::vector<Vector> vertices = RandomConvexPolygon(random);
    // The polygon must be created before the vertices are moved into the result, since Create
    // reads them.
    const Polygon* polygon = Create(lists, vertices);
    return RandomFace{polygon, std::move(vertices)};
  });
}

}  // namespace
}  // namespace veltra::testing
