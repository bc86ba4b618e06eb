/*
 * Checks a one-sided, unbounded plane, both parsed from script text and created directly, by
 * probing it with rays. A script's normal n and distance d describe the points p with Dot(p, n /
 * |n|) = d, while the object keeps the negated unit normal. Tests that bypass the parser therefore
 * negate the script's normal and distance before calling CreatePlane. Fixed tables cover errors
 * and borderline rays, and random planes are compared with a signed distance worked out
 * separately.
 */
#include "objects/plane.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/constants.h"
#include "objects/kind_test_support.h"
#include "support/object_properties.h"

namespace veltra {
namespace {

using testing::BlockErrorCase;
using testing::ExpectBlockError;
using testing::ParseFixture;

const Plane& ParsePlaneBlock(ParseFixture& fixture, const std::string& text) {
  return testing::ParseBlockAs<Plane>(fixture, ParsePlane, text);
}

// <0 2 0> is scaled to <0 1 0> and then negated, which leaves negative zeros in x and z. The
// distance stays 1 as typed and is not divided by the normal's length of 2.
TEST(PlaneBlock, StoresTheNegatedUnitNormalAndTheDistance) {
  ParseFixture fixture;
  const Plane& plane = ParsePlaneBlock(fixture, "{ distance 1 normal <0 2 0> }");
  EXPECT_EQ(plane.kind, KIND_PLANE);
  EXPECT_EQ(plane.normal, (Vector{-0.0, -1.0, -0.0}));
  EXPECT_EQ(plane.d, 1.0);
  EXPECT_EQ(plane.bounds_min, (Vector{-kFar, -kFar, -kFar}));
  EXPECT_EQ(plane.bounds_max, (Vector{kFar, kFar, kFar}));
  EXPECT_NE(SurfaceOf(plane), nullptr);
  EXPECT_EQ(fixture.context.counts.plane, 1);
}

TEST(PlaneBlock, ReportsEveryErrorOnItsLine) {
  const BlockErrorCase cases[] = {
      {"normal <0 1 0> distance 0 }", " Opening bracket '{' expected", 1},
      {"{\n}", " error in plane structure declaration", 2},
      {"{ normal <0 1 0>\n}", " error in plane structure declaration", 2},
      {"{ distance 0 normal <0 1 0> distance 1 }", " error in plane structure declaration", 1},
      {"{ normal <0 0 0>\n distance 1\n}", " plane normal cannot be <0 0 0>", 3},
      // The counts are checked before the normal.
      {"{ normal <0 0 0> }", " error in plane structure declaration", 1},
      {"{ normal <0 1 0>\n radius 1 }", " Unkown parameter in plane structure", 2},
      {"{ normal <0 1 0> distance 1", " Unkown parameter in plane structure", 1},
      {"{ distance <1 2 3> }", " Decimal value expected", 1},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParsePlane, error);
}

// A plane as the script gives it and a ray at it.
struct PlaneRayCase {
  Vector script_normal;
  double distance;
  testing::RayCase ray;
};

// A ray starting on the plane is a hit at distance 0, so no minimum distance applies here.
// Distances count multiples of the direction as given: dropping 1 at 0.001 per step takes 1000.
TEST(PlaneIntersection, SeenOnlyAgainstTheScriptNormal) {
  const PlaneRayCase cases[] = {
      {{0, 1, 0}, 0.0, {"floor from above", {0, 5, 0}, {0, -1, 0}, 1, 5.0}},
      {{0, 1, 0}, 0.0, {"floor from behind", {0, -5, 0}, {0, 1, 0}, 0, 0.0}},
      {{0, 1, 0}, 0.0, {"floor behind the ray", {0, -5, 0}, {0, -1, 0}, 0, 0.0}},
      {{0, 1, 0}, 0.0, {"parallel", {0, 5, 0}, {1, 0, 0}, 0, 0.0}},
      {{0, 2, 0}, 1.0, {"distance along the unit normal", {0, 5, 0}, {0, -1, 0}, 1, 4.0}},
      {{0, 0, -1}, -3.0, {"negative distance", {0, 0, 0}, {0, 0, 1}, 1, 3.0}},
      {{0, 1, 0}, 0.0, {"starting on the plane", {3, 0, 4}, {0, -1, 0}, 1, 0.0}},
      // Dot products with the stored normal <0 -1 0> of exactly 0.001 and just below it.
      {{0, 1, 0}, 0.0, {"grazing at the tolerance", {0, 1, 0}, {1, -0.001, 0}, 1, 1000.0}},
      {{0, 1, 0}, 0.0, {"grazing below the tolerance", {0, 1, 0}, {1, -0.000999, 0}, 0, 0.0}},
  };
  for (const PlaneRayCase& c : cases) {
    ObjectLists lists;
    // The normal goes in at its script length, so CreatePlane has to normalise it. For <0 2 0> and
    // distance 1 the plane is y = 1 and the ray from y = 5 travels 4; with the length kept it
    // would be y = 0.5 and 4.5.
    const Plane& plane = *CreatePlane(lists, -c.script_normal, -c.distance);
    testing::ExpectRayCases(plane, {&c.ray, 1}, {1, 0.0, testing::MissRecord::kEnteringCleared});
  }
}

// The second point lies far off the plane, which shows that the point has no influence.
TEST(PlaneNormal, IsTheStoredNormalEverywhere) {
  ObjectLists lists;
  const Plane& floor = *CreatePlane(lists, {-0.0, -1.0, -0.0}, -0.0);
  EXPECT_EQ(PlaneNormal(floor, {7.0, 0.0, -3.0}), (Vector{0.0, -1.0, 0.0}));
  EXPECT_EQ(PlaneNormal(floor, {0.0, 100.0, 0.0}), (Vector{0.0, -1.0, 0.0}));
}

// The square of 1e-200 underflows to zero, so a length taken as the plain root of the summed
// squares would make this normal look like <0 0 0>. The plane is x = 2, hence 3 from x = 5.
TEST(PlaneBlock, AVeryShortNormalStillGivesAUnitNormal) {
  ParseFixture fixture;
  const Plane& plane = ParsePlaneBlock(fixture, "{ normal <1e-200 0 0> distance 2 }");
  EXPECT_EQ(plane.normal, (Vector{-1.0, -0.0, -0.0}));
  Hit hit{};
  ASSERT_EQ(IntersectPlane(plane, {{5.0, 1.0, 1.0}, {-1.0, 0.0, 0.0}}, hit), 1);
  EXPECT_EQ(hit.distance, 3.0);
}

TEST(PlanePrint, WritesTheStoredNormalAndDistance) {
  ParseFixture fixture;
  const Plane& plane = ParsePlaneBlock(fixture, "{ normal <0 4 0> distance 2.5 }");
  testing::ExpectPrint(plane, "Plane: Nx = -0, Ny = -1, Nz = -0, D = 2.5\n");
}

TEST(PlaneProperties, RandomRaysHitTheSurface) {
  Rand15 random(11);
  const testing::PropertyReport report = testing::CheckRandomInstances(
      12, 10.0, 400, random, [](int, ObjectLists& lists, Rand15& random) {
        const Vector script_normal = 3.0 * testing::RandomPoint(random, 1.0);
        const double distance = (random.NextUnit() * 2.0 - 1.0) * 4.0;
        const double length = Length(script_normal);
        // CreatePlane gets the unscaled normal, but the reference function needs the unit one for
        // its result to be a true distance from the plane.
        const Vector unit{script_normal.x / length, script_normal.y / length,
                          script_normal.z / length};
        // The inner lambda copies unit and distance because it is called after these locals are
        // gone.
        return testing::RandomInstance{CreatePlane(lists, -script_normal, -distance),
                                       [=](const Vector& p) { return Dot(p, unit) - distance; }};
      });
  // One-sided: about a quarter of the rays travel against the normal and reach the plane.
  EXPECT_GT(report.hits, report.rays / 10);
}

}  // namespace
}  // namespace veltra
