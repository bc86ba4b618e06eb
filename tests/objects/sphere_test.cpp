/*
 * Checks spheres from parsed block text through to ray hits, normals and printed output. The
 * parser tests compare the finished object, or the error message and its line number, with
 * hand-worked values. The intersection tests build spheres directly through CreateSphere and tell
 * a hit on entering from a hit on leaving. A last test sends random rays at random spheres and
 * measures hit points against the exact distance from the surface. Each test owns its lists or
 * fixture, so they can run in any order.
 */
#include "objects/sphere.h"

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
using testing::RayCase;

// The ambient value is set in the context before parsing, and the sphere must carry it afterwards.
// The box is the centre plus and minus the radius: in x, 1 - 2 = -1 and 1 + 2 = 3. Small whole
// numbers are exact in a double, so plain equality is enough.
TEST(SphereBlock, CreatesTheSphereWithItsSurfaceAndCountsIt) {
  ParseFixture fixture;
  fixture.context.current_surface.ambient = 0.25;
  const Sphere& sphere =
      testing::ParseBlockAs<Sphere>(fixture, ParseSphere, "{ radius 2\n center <1 2 3> }");
  EXPECT_EQ(sphere.kind, KIND_SPHERE);
  EXPECT_EQ(sphere.center, (Vector{1.0, 2.0, 3.0}));
  EXPECT_EQ(sphere.radius, 2.0);
  EXPECT_EQ(sphere.radius_squared, 4.0);
  EXPECT_EQ(sphere.bounds_min, (Vector{-1.0, 0.0, 1.0}));
  EXPECT_EQ(sphere.bounds_max, (Vector{3.0, 4.0, 5.0}));
  ASSERT_NE(SurfaceOf(sphere), nullptr);
  EXPECT_EQ(SurfaceOf(sphere)->ambient, 0.25);
  EXPECT_EQ(fixture.context.counts.sphere, 1);
}

TEST(SphereBlock, ReportsEveryErrorOnItsLine) {
  const BlockErrorCase cases[] = {
      {"center <0 0 0> radius 1 }", " Opening bracket '{' expected", 1},
      {"{\n}", " error in sphere structure declaration", 2},
      {"{ center <0 0 0>\n}", " error in sphere structure declaration", 2},
      {"{ radius 1 }", " error in sphere structure declaration", 1},
      {"{ center <0 0 0> radius 1\n center <1 1 1> }", " error in sphere structure declaration", 2},
      {"{ center <0 0 0> radius 1 radius 2 }", " error in sphere structure declaration", 1},
      // The radius is checked as soon as it is read, before the rest of the block.
      {"{\n radius 0 bogus }", " sphere radius must be greater than 0", 2},
      {"{ radius -1 }", " sphere radius must be greater than 0", 1},
      {"{ center <0 0 0>\n\n normal <0 1 0> }", " Unkown parameter in sphere structure", 3},
      {"{ center <0 0 0> radius 1", " Unkown parameter in sphere structure", 1},
      {"{ center <0 0> radius 1 }", " z componente expected", 1},
      {"{ radius <1> }", " Decimal value expected", 1},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParseSphere, error);
}

// The sphere's Part does not say what a miss leaves in the record.
constexpr testing::RayChecks kEntering{1, 0.0, testing::MissRecord::kAnything};
// Differs from the set above only in the entering flag: 0 is for rays whose counted hit is on the
// way out.
constexpr testing::RayChecks kNotEntering{0, 0.0, testing::MissRecord::kAnything};

TEST(SphereIntersection, UnitSphereAtTheOrigin) {
  ObjectLists lists;
  const Sphere& sphere = *CreateSphere(lists, {0.0, 0.0, 0.0}, 1.0);
  // From z = -5 the roots are 4 and 6 and the nearer counts. For the tangent ray the discriminant
  // is 25 - (26 - 1) = 0, which must still be a hit, at 5.
  const RayCase from_outside[] = {
      {"from outside: the near side", {0, 0, -5}, {0, 0, 1}, 1, 4.0},
      {"passing beside", {0, 0, -5}, {0, 1, 0}, 0, 0.0},
      {"pointing away from outside", {0, 0, -5}, {0, 0, -1}, 0, 0.0},
      {"tangent: disc exactly 0", {1, 0, -5}, {0, 0, 1}, 1, 5.0},
  };
  testing::ExpectRayCases(sphere, from_outside, kEntering);
  const RayCase from_inside_or_on[] = {
      {"from the centre: the far side", {0, 0, 0}, {0, 0, 1}, 1, 1.0},
      // Roots -2 and 0: both below the tolerance.
      {"on the surface, pointing out", {0, 0, -1}, {0, 0, -1}, 0, 0.0},
      // Roots 0 and 2: the near one is below the tolerance, so the far one counts.
      {"on the surface, pointing in", {0, 0, -1}, {0, 0, 1}, 1, 2.0},
  };
  testing::ExpectRayCases(sphere, from_inside_or_on, kNotEntering);
}

TEST(SphereIntersection, OriginWithinTheToleranceOutsideCountsAsInside) {
  ObjectLists lists;
  const Sphere& sphere = *CreateSphere(lists, {0.0, 0.0, 0.0}, 1.0);
  // s = 1.0005: outside the sphere, but within 0.001 of radius_squared, and the near root lies
  // closer than the tolerance.
  const Ray ray{{0.0, 0.0, -std::sqrt(1.0005)}, {0.0, 0.0, 1.0}};
  // The origin is about 1.00025 from the centre, so the roots are about 0.00025 and 2.00025. The
  // near one is dropped and the hit is on the way out, although the ray starts outside.
  Hit hit{};
  ASSERT_EQ(IntersectSphere(sphere, ray, hit), 1);
  EXPECT_NEAR(hit.distance, 2.0 + (std::sqrt(1.0005) - 1.0), 1e-12);
  EXPECT_EQ(hit.entering, 0);
}

TEST(SphereNormal, PointsFromTheCentreWithUnitLength) {
  ObjectLists lists;
  const Sphere& sphere = *CreateSphere(lists, {1.0, 1.0, 1.0}, 2.0);
  EXPECT_EQ(SphereNormal(sphere, {1.0, 1.0, -1.0}), (Vector{0.0, 0.0, -1.0}));
  // This point is not on the surface: it is sqrt(8) from the centre, not 2. Dividing by the radius
  // would give (1, 1, 0), so the unit result shows that the real length is used.
  const Vector n = SphereNormal(sphere, {3.0, 3.0, 1.0});
  EXPECT_NEAR(n.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(n.y, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(n.z, 0.0);
}

TEST(SpherePrint, WritesCentreAndRadius) {
  ObjectLists lists;
  testing::ExpectPrint(*CreateSphere(lists, {1.0, -2.5, 1e-7}, 0.5),
                       "Sphere: Cx = 1, Cy = -2.5, Cz = 1e-07, R = 0.5\n");
}

TEST(SphereProperties, RandomRaysHitTheSurface) {
  // A fixed seed keeps the spheres and rays the same from run to run.
  Rand15 random(3);
  const testing::PropertyReport report = testing::CheckRandomInstances(
      12, 10.0, 400, random, [](int, ObjectLists& lists, Rand15& random) {
        const Vector center = testing::RandomPoint(random, 5.0);
        // The added 0.05 keeps the radius above zero even when the random part is 0.
        const double radius = 0.05 + 4.0 * random.NextUnit();
        // The distance function is returned and used after this lambda ends, so it captures centre
        // and radius by value. It is 0 on the surface and negative inside.
        return testing::RandomInstance{CreateSphere(lists, center, radius), [=](const Vector& p) {
                                         return Length(p - center) - radius;
                                       }};
      });
  // Without a minimum share of hits, the test could pass while checking hardly a hit point.
  EXPECT_GT(report.hits, report.rays / 4);
}

}  // namespace
}  // namespace veltra
