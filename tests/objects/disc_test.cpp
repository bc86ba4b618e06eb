/*
 * Tests flat discs and rings from block text and creation through to ray hits, normals and printed
 * form. Both are the same Disc type: a ring has a positive inner radius, a disc has 0. Parsed
 * objects come through a ParseFixture, which also counts the blocks, and others straight from
 * CreateDisc with an ObjectLists. Fixed ray tables settle the rims and the distance tolerance, and
 * the random test compares hit points with AnnulusDistance, computed independently of the stored
 * fields.
 */
#include "objects/disc.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const Disc& ParseDiscBlock(ParseFixture& fixture, testing::BlockParser parse,
                           const std::string& text) {
  return testing::ParseBlockAs<Disc>(fixture, parse, text);
}

// The given normal <0 0 5> is stored at unit length. The plane is normal . p + d = 0, so the
// centre height 3 gives d = -3. Radii are stored squared, and an inner value of 0 means there is
// no hole.
TEST(DiscBlock, StoresAUnitNormalAndItsBox) {
  ParseFixture fixture;
  const Disc& disc =
      ParseDiscBlock(fixture, ParseDisc, "{ radius 2 center <1 2 3> normal <0 0 5> }");
  EXPECT_EQ(disc.kind, KIND_DISC);
  EXPECT_EQ(disc.center, (Vector{1.0, 2.0, 3.0}));
  EXPECT_EQ(disc.normal, (Vector{0.0, 0.0, 1.0}));
  EXPECT_EQ(disc.d, -3.0);
  EXPECT_EQ(disc.inner_radius_squared, 0.0);
  EXPECT_EQ(disc.outer_radius_squared, 4.0);
  // No thickness along the normal.
  EXPECT_EQ(disc.bounds_min, (Vector{-1.0, 0.0, 3.0}));
  EXPECT_EQ(disc.bounds_max, (Vector{3.0, 4.0, 3.0}));
  EXPECT_NE(SurfaceOf(disc), nullptr);
  EXPECT_EQ(fixture.context.counts.disc, 1);
  EXPECT_EQ(fixture.context.counts.ring, 0);
}

// The half-extent along a coordinate is radius * sqrt(1 - n * n), with n the unit normal's
// component. Here n is sqrt(0.5) in x and y, giving about 1.414, and 0 in z, giving the full
// radius 2.
TEST(DiscBlock, TiltedBoxIsTheCircleExtent) {
  ParseFixture fixture;
  const Disc& disc =
      ParseDiscBlock(fixture, ParseDisc, "{ normal <1 1 0> center <0 0 0> radius 2 }");
  const double h = 2.0 * std::sqrt(0.5);
  EXPECT_NEAR(disc.bounds_min.x, -h, 1e-15);
  EXPECT_NEAR(disc.bounds_max.y, h, 1e-15);
  EXPECT_EQ(disc.bounds_min.z, -2.0);
  EXPECT_EQ(disc.bounds_max.z, 2.0);
}

// The radii are given the wrong way round on purpose: internal 2 and external 1 must be stored as
// a hole of 1 and a rim of 2, squared to 1 and 4.
TEST(RingBlock, TheSmallerRadiusIsTheHole) {
  ParseFixture fixture;
  const Disc& ring = ParseDiscBlock(
      fixture, ParseRing, "{ internal_radius 2 external_radius 1 normal <0 1 0> center <0 0 0> }");
  EXPECT_EQ(ring.inner_radius_squared, 1.0);
  EXPECT_EQ(ring.outer_radius_squared, 4.0);
  EXPECT_EQ(ring.bounds_max, (Vector{2.0, 0.0, 2.0}));
  EXPECT_EQ(fixture.context.counts.ring, 1);
  EXPECT_EQ(fixture.context.counts.disc, 0);
}

// Missing or repeated parameters and bad radii are reported on the line of the closing bracket, an
// unknown word on its own line. A disc block refuses internal_radius, and text that ends before
// the bracket counts as an unknown parameter.
TEST(DiscBlock, ReportsEveryErrorOnItsLine) {
  const BlockErrorCase cases[] = {
      {"normal <0 1 0> }", " Opening bracket '{' expected", 1},
      {"{\n}", " missing parameter(s) in disc structure", 2},
      {"{ normal <0 1 0> center <0 0 0>\n}", " missing parameter(s) in disc structure", 2},
      {"{ normal <0 1 0> center <0 0 0> radius 1 radius 1 }",
       " missing parameter(s) in disc structure", 1},
      // The counts are checked before the radius.
      {"{ normal <0 1 0> radius -1 }", " missing parameter(s) in disc structure", 1},
      {"{ normal <0 1 0> center <0 0 0> radius 0\n}", " radius cannot be null or negative", 2},
      {"{ normal <0 1 0> center <0 0 0> radius -2 }", " radius cannot be null or negative", 1},
      {"{ normal <0 1 0>\n internal_radius 1 }", " Unkown parameter in disc structure", 2},
      {"{ normal <0 1 0>", " Unkown parameter in disc structure", 1},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParseDisc, error);
}

// Missing and repeated parameters give the disc wording even in a ring block; unknown words give
// the ring wording. An internal radius of 0 is refused here although CreateDisc takes 0 for a
// plain disc, and equal radii are refused because the ring would have no width.
TEST(RingBlock, ReportsEveryErrorOnItsLine) {
  // Holds a valid normal and centre but no radii, so each case adds its own. The std::string
  // around the opening bracket is needed because two character pointers cannot be added.
  const char* const all = "normal <0 1 0> center <0 0 0> ";
  const BlockErrorCase cases[] = {
      {"internal_radius 1 }", " Opening bracket '{' expected", 1},
      {"{ }", " missing parameter(s) in disc structure", 1},
      {std::string("{ ") + all + "internal_radius 1\n}", " missing parameter(s) in disc structure",
       2},
      {std::string("{ ") + all + "internal_radius 1 external_radius 2 external_radius 3 }",
       " missing parameter(s) in disc structure", 1},
      {std::string("{ ") + all + "internal_radius 0 external_radius 2\n}",
       " external and internal radius cannot be null or negative", 2},
      {std::string("{ ") + all + "internal_radius 1 external_radius -2 }",
       " external and internal radius cannot be null or negative", 1},
      {std::string("{ ") + all + "internal_radius 1.5 external_radius 1.5 }",
       " both radius are equal", 1},
      {"{ normal <0 1 0>\n\n radius 1 }", " Unkown parameter in ring structure", 3},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParseRing, error);
}

// Unlike the cone's settings, these expect hits to be marked as entering, distances to match
// without any margin, and a miss to clear the entering mark.
constexpr testing::RayChecks kDiscRays{1, 0.0, testing::MissRecord::kEnteringCleared};

// A hit counts from either side, and both limits are inclusive: a point exactly at radius 1 hits,
// and so does a distance of exactly 0.001, while 0.0009 misses. The tolerance keeps a ray that
// starts on the disc from hitting it again at distance 0. A ray lying in the plane misses even
// though it crosses the disc.
TEST(DiscIntersection, BothSidesRimAndTolerance) {
  ObjectLists lists;
  const Disc& disc = *CreateDisc(lists, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 0.0, 1.0);
  const RayCase cases[] = {
      {"from above", {0, 5, 0}, {0, -1, 0}, 1, 5.0},
      {"from below", {0, -5, 0}, {0, 1, 0}, 1, 5.0},
      {"outside the radius", {2, 5, 0}, {0, -1, 0}, 0, 0.0},
      {"exactly on the rim", {1, 5, 0}, {0, -1, 0}, 1, 5.0},
      {"just beyond the rim", {1.0000001, 5, 0}, {0, -1, 0}, 0, 0.0},
      {"parallel to the plane", {-5, 0, 0}, {1, 0, 0}, 0, 0.0},
      {"pointing away", {0, 5, 0}, {0, 1, 0}, 0, 0.0},
      {"starting on the disc", {0, 0, 0}, {0, 1, 0}, 0, 0.0},
      {"at the tolerance", {0, 0.001, 0}, {0, -1, 0}, 1, 0.001},
      {"below the tolerance", {0, 0.0009, 0}, {0, -1, 0}, 0, 0.0},
  };
  testing::ExpectRayCases(disc, cases, kDiscRays);
}

// The squared distance from the centre must lie within 1 to 4, ends included: 0.5 gives 0.25 and
// falls in the hole, 1.5 gives 2.25 and hits, 2.5 gives 6.25 and is outside.
TEST(DiscIntersection, RingHasAHoleWithBothEdgesIncluded) {
  ObjectLists lists;
  const Disc& ring = *CreateDisc(lists, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 1.0, 2.0);
  const RayCase cases[] = {
      {"in the hole", {0.5, 3, 0}, {0, -1, 0}, 0, 0.0},
      {"on the inner edge", {0, 3, 1}, {0, -1, 0}, 1, 3.0},
      {"on the ring", {-1.5, -3, 0}, {0, 1, 0}, 1, 3.0},
      {"on the outer edge", {2, 3, 0}, {0, -1, 0}, 1, 3.0},
      {"outside", {2.5, 3, 0}, {0, -1, 0}, 0, 0.0},
  };
  testing::ExpectRayCases(ring, cases, kDiscRays);
}

// A zero normal cannot be scaled to unit length, and its dot product with every direction is 0,
// just as for a ray parallel to the plane. The box reaches the full radius 2 from the centre along
// each coordinate.
TEST(DiscIntersection, AZeroNormalIsNeverHitAndHasAFiniteBox) {
  ParseFixture fixture;
  const Disc& disc =
      ParseDiscBlock(fixture, ParseDisc, "{ normal <0 0 0> center <1 1 1> radius 2 }");
  EXPECT_EQ(disc.bounds_min, (Vector{-1.0, -1.0, -1.0}));
  EXPECT_EQ(disc.bounds_max, (Vector{3.0, 3.0, 3.0}));
  Rand15 random(5);
  for (int i = 0; i < 200; ++i) {
    Hit hit{};
    const Ray ray{testing::RandomPoint(random, 5.0), testing::RandomUnitVector(random)};
    EXPECT_EQ(IntersectDisc(disc, ray, hit), 0);
  }
}

TEST(DiscNormal, IsTheUnitNormalEverywhere) {
  ObjectLists lists;
  const Disc& disc = *CreateDisc(lists, {1.0, 1.0, 1.0}, {0.0, -2.0, 0.0}, 0.0, 1.0);
  EXPECT_EQ(DiscNormal(disc, {1.0, 1.0, 1.0}), (Vector{0.0, -1.0, 0.0}));
  // This point is far outside the radius of 1: the normal does not depend on the point passed in.
  EXPECT_EQ(DiscNormal(disc, {9.0, 1.0, -4.0}), (Vector{0.0, -1.0, 0.0}));
}

// The output shows the normal as stored, so 3 becomes 1, and carries no radii; a plain disc is
// printed under the name Ring too.
TEST(DiscPrint, DiscsAndRingsPrintAsRings) {
  ObjectLists lists;
  testing::ExpectPrint(*CreateDisc(lists, {1.0, 2.0, 3.5}, {0.0, 3.0, 0.0}, 0.0, 1.0),
                       "Ring: Nx = 0, Ny = 1, Nz = 0\n Cx = 1, Cy = 2, Cz = 3.5\n");
}

// Distance from p to the flat annulus, computed from the parameters as given.
double AnnulusDistance(const Vector& p, const Vector& center, const Vector& normal, double inner,
                       double outer) {
  const double length = Length(normal);
  const Vector unit{normal.x / length, normal.y / length, normal.z / length};
  const Vector offset = p - center;
  // Splits the offset into a height above the plane and, in the next line, a distance from the
  // centre within it.
  const double height = Dot(offset, unit);
  const double radial = Length(offset - height * unit);
  // This is 0 within the ring's width, otherwise the gap to the nearer edge. With inner 1, outer 2
  // and a point 4 above the plane at radial distance 5, the gap is 3 and the result sqrt(16 + 9) =
  // 5.
  const double outside = std::max({0.0, inner - radial, radial - outer});
  return std::sqrt(height * height + outside * outside);
}

TEST(DiscProperties, RandomRaysHitTheSurface) {
  Rand15 random(17);
  const testing::PropertyReport report = testing::CheckRandomInstances(
      16, 10.0, 400, random, [](int instance, ObjectLists& lists, Rand15& random) {
        const Vector center = testing::RandomPoint(random, 4.0);
        // The normal is deliberately not of unit length, so CreateDisc has to scale it.
        const Vector normal = 2.0 * testing::RandomPoint(random, 1.0);
        const double outer = 0.5 + 3.0 * random.NextUnit();
        // Even instances are plain discs; odd ones are rings whose hole is a random fraction of
        // the outer radius.
        const double inner = instance % 2 == 0 ? 0.0 : outer * random.NextUnit();
        return testing::RandomInstance{
            CreateDisc(lists, center, normal, inner, outer),
            [=](const Vector& p) { return AnnulusDistance(p, center, normal, inner, outer); }};
      });
  // Requires enough hits for the distance check to mean something.
  EXPECT_GT(report.hits, report.rays / 10);
}

}  // namespace
}  // namespace veltra
