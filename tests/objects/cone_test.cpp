/*
 * Tests truncated cones from block text and creation through to ray hits, normals and printed
 * form, with a cylinder treated throughout as a cone of equal radii. Objects come either from a
 * parsed block, through a ParseFixture that also counts the blocks, or straight from CreateCone
 * with an ObjectLists; both stay in scope while the object is read. The fixed ray tables pin down
 * exact edge cases. The random test at the end checks hit points against ConeResidual, which works
 * from the input parameters rather than the stored fields, so a wrongly derived field cannot hide
 * its own error.
 */
#include "objects/cone.h"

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

// The parser is a parameter because ParseCylinder and ParseCone both produce a Cone, so one helper
// serves both block types.
const Cone& ParseConeBlock(ParseFixture& fixture, testing::BlockParser parse,
                           const std::string& text) {
  return testing::ParseBlockAs<Cone>(fixture, parse, text);
}

// The parameters come in the order radius, cap, base to show that a block does not fix their
// order. The kind is KIND_CONE, yet the cylinder counter goes up and the cone counter does not.
TEST(CylinderBlock, CreatesAConeWithEqualRadii) {
  ParseFixture fixture;
  const Cone& cylinder =
      ParseConeBlock(fixture, ParseCylinder, "{ radius 1 cap <0 2 0> base <0 0 0> }");
  EXPECT_EQ(cylinder.kind, KIND_CONE);
  EXPECT_EQ(cylinder.base_radius, 1.0);
  EXPECT_EQ(cylinder.cap_radius, 1.0);
  EXPECT_EQ(cylinder.slope, 0.0);
  EXPECT_EQ(cylinder.length, 2.0);
  EXPECT_EQ(cylinder.axis, (Vector{0.0, 1.0, 0.0}));
  // With the axis along y, the radius 1 widens the box in x and z but not in y, so it runs from
  // base height 0 to cap height 2.
  EXPECT_EQ(cylinder.bounds_min, (Vector{-1.0, 0.0, -1.0}));
  EXPECT_EQ(cylinder.bounds_max, (Vector{1.0, 2.0, 1.0}));
  EXPECT_NE(SurfaceOf(cylinder), nullptr);
  EXPECT_EQ(fixture.context.counts.cylinder, 1);
  EXPECT_EQ(fixture.context.counts.cone, 0);
}

// One zero radius is valid, unlike two. The slope is the change of radius per unit of axis length,
// here (1 - 0) / 2 = 0.5.
TEST(ConeBlock, APointedConeIsAccepted) {
  ParseFixture fixture;
  const Cone& cone =
      ParseConeBlock(fixture, ParseCone, "{ base <0 0 0> base_radius 0 cap <0 2 0> cap_radius 1 }");
  EXPECT_EQ(cone.slope, 0.5);
  EXPECT_EQ(cone.axis_min, 0.0);
  EXPECT_EQ(cone.axis_max, 2.0);
  // Floating-point comparison holds -0.0 equal to 0.0, so this line accepts either sign.
  EXPECT_EQ(cone.base_offset, -0.0);
  EXPECT_EQ(fixture.context.counts.cone, 1);
  EXPECT_EQ(fixture.context.counts.cylinder, 0);
}

TEST(CylinderBlock, ReportsEveryErrorOnItsLine) {
  const BlockErrorCase cases[] = {
      {"base <0 0 0> }", " Opening bracket '{' expected", 1},
      {"{\n}", " error in cylinder structure declaration", 2},
      {"{ base <0 0 0> cap <0 1 0>\n}", " error in cylinder structure declaration", 2},
      {"{ base <0 0 0> base <0 0 0> cap <0 1 0> radius 1 }",
       " error in cylinder structure declaration", 1},
      // The counts are checked before the radius.
      {"{ base <0 0 0> radius 0 }", " error in cylinder structure declaration", 1},
      {"{ base <0 0 0> cap <0 1 0> radius 0\n}", " radius cannot be null or negative", 2},
      {"{ base <0 0 0> cap <0 1 0> radius -1 }", " radius cannot be null or negative", 1},
      {"{ base <0 0 0>\n base_radius 1 }", " Unkown parameter in cylinder structure", 2},
      {"{ base <0 0 0> 5 }", " Unkown parameter in cylinder structure", 1},
      {"{ base <0 0 0>", " Unkown parameter in cylinder structure", 1},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParseCylinder, error);
}

// Zero and negative radii have separate messages: two zeros fail as both null, while a single
// negative value fails whatever the other radius is. The words radius and center belong to other
// blocks and are refused here.
TEST(ConeBlock, ReportsEveryErrorOnItsLine) {
  // Supplies a valid base and cap, so that the cases using it can fail only through what follows.
  const std::string ends = "base <0 0 0> cap <0 1 0> ";
  const BlockErrorCase cases[] = {
      {"base <0 0 0> }", " Opening bracket '{' expected", 1},
      {"{\n}", " Error in cone structure", 2},
      {"{ " + ends + "base_radius 1\n}", " Error in cone structure", 2},
      {"{ " + ends + "base_radius 1 cap_radius 1 cap_radius 2 }", " Error in cone structure", 1},
      {"{ " + ends + "base_radius 0 cap_radius 0\n}",
       " base radius and cap radius cannot be both null", 2},
      {"{ " + ends + "base_radius -1 cap_radius 1 }",
       " base radius or cap radius cannot be negative", 1},
      {"{ " + ends + "base_radius 1 cap_radius -0.5 }",
       " base radius or cap radius cannot be negative", 1},
      {"{ " + ends + "\n radius 1 }", " Unkown parameter in cone structure", 2},
      {"{ " + ends + "center <0 0 0> }", " Unkown parameter in cone structure", 1},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParseCone, error);
}

// No cone hit is entering, and a miss leaves the hit alone.
constexpr testing::RayChecks kConeRays{0, 1e-12, testing::MissRecord::kUntouched};

// The cylinder has radius 1, spans y from 0 to 2 and has no end discs, which is why a ray along
// the axis misses even from inside. Expected distances are ray parameters, not lengths, when the
// direction is not a unit vector. In the open end case x = -3 + t meets the wall at t = 2, where y
// = -1 is below the base, and at t = 4, where y = 0.5 is on the surface.
TEST(ConeIntersection, OpenCylinder) {
  ObjectLists lists;
  const Cone& cylinder = *CreateCone(lists, {0.0, 0.0, 0.0}, 1.0, {0.0, 2.0, 0.0}, 1.0);
  const RayCase cases[] = {
      {"from outside", {5, 1, 0}, {-1, 0, 0}, 1, 4.0},
      {"from inside", {0, 1, 0}, {1, 0, 0}, 1, 1.0},
      // The near root lies below the base plane; the far wall is seen through the open end.
      {"through the open end", {-3, -2.5, 0}, {1, 0.75, 0}, 1, 4.0},
      {"above the cap", {5, 2.5, 0}, {-1, 0, 0}, 0, 0.0},
      {"on the cap plane", {5, 2, 0}, {-1, 0, 0}, 1, 4.0},
      {"just above the cap plane", {5, 2.000001, 0}, {-1, 0, 0}, 0, 0.0},
      {"parallel to the axis, inside", {0.5, -5, 0}, {0, 1, 0}, 0, 0.0},
      {"parallel to the axis, outside", {3, -5, 0}, {0, 1, 0}, 0, 0.0},
      {"passing beside", {5, 1, 2}, {-1, 0, 0}, 0, 0.0},
      // Roots 0 and 2: the near one is within the tolerance, so the far wall counts.
      {"on the surface, going in", {1, 1, 0}, {-1, 0, 0}, 1, 2.0},
      // Roots -2 and 0: nothing beyond the tolerance.
      {"on the surface, going out", {1, 1, 0}, {1, 0, 0}, 0, 0.0},
      {"pointing away", {5, 1, 0}, {1, 0, 0}, 0, 0.0},
  };
  testing::ExpectRayCases(cylinder, cases, kConeRays);
}

// The radius at height y is y / 2. Across at y = 1 the wall is at x = 0.5, so a start at x = 5
// gives 4.5. For the parallel ray, 1 - 0.5t = 0.5t gives the single root t = 1. The vertical rays
// at x = 0.25 meet the surface at y = 0.5, which is 1.5 from y = -1 and 2.5 from y = 3; the
// mirrored cone would be met at y = -0.5.
TEST(ConeIntersection, PointedCone) {
  ObjectLists lists;
  const Cone& cone = *CreateCone(lists, {0.0, 0.0, 0.0}, 0.0, {0.0, 2.0, 0.0}, 1.0);
  const RayCase cases[] = {
      {"across at half height", {5, 1, 0}, {-1, 0, 0}, 1, 4.5},
      // Parallel to a line of the surface: a = 0, one root.
      {"parallel to the surface", {-1, 0, 0}, {0.5, 1, 0}, 1, 1.0},
      // Steeper than the surface (a < 0): the near root is on the mirrored cone below the apex.
      {"up through the inside", {0.25, -1, 0}, {0, 1, 0}, 1, 1.5},
      {"down from above the cap", {0.25, 3, 0}, {0, -1, 0}, 1, 2.5},
  };
  testing::ExpectRayCases(cone, cases, kConeRays);
}

// The half-extent of a circle along a coordinate is radius * sqrt(1 - a * a), with a the axis
// component there. The unit axis has x and z components of sqrt(0.5), giving sqrt(0.5) in x and z
// and the full 1 in y.
TEST(ConeIntersection, TiltedCylinderHasTheSameRadius) {
  ObjectLists lists;
  const Cone& cylinder = *CreateCone(lists, {0.0, 0.0, 0.0}, 1.0, {1.0, 0.0, 1.0}, 1.0);
  const double r = std::sqrt(0.5);
  EXPECT_NEAR(cylinder.bounds_min.x, -r, 1e-15);
  EXPECT_NEAR(cylinder.bounds_max.x, 1.0 + r, 1e-15);
  EXPECT_NEAR(cylinder.bounds_min.y, -1.0, 1e-15);
  EXPECT_NEAR(cylinder.bounds_max.y, 1.0, 1e-15);
  EXPECT_NEAR(cylinder.bounds_min.z, -r, 1e-15);
  EXPECT_NEAR(cylinder.bounds_max.z, 1.0 + r, 1e-15);
  // This direction has unit length and is perpendicular to the axis. Starting 5 before the
  // midpoint of the axis, the ray must meet the wall of radius 1 at exactly 5 - 1 = 4.
  const Vector direction{r, 0.0, -r};
  const Vector origin = Vector{0.5, 0.0, 0.5} - 5.0 * direction;
  const RayCase cases[] = {{"towards the midpoint", origin, direction, 1, 4.0}};
  testing::ExpectRayCases(cylinder, cases, kConeRays);
}

// The axes include both z directions and one almost along z, because building perpendicular
// vectors by a cross product with a fixed helper breaks down when the axis is parallel to it.
// Three lengths and three dot products establish orthonormality; handedness is not checked.
TEST(ConeCreation, FrameIsOrthonormalForEveryAxis) {
  const Vector caps[] = {{0, 0, 2}, {0, 0, -2}, {0.001, 0, 1}, {1, 0, 1}, {0, 3, 0}, {-1, -2, 0.5}};
  for (const Vector& cap : caps) {
    SCOPED_TRACE(::testing::Message() << "cap " << cap.x << " " << cap.y << " " << cap.z);
    ObjectLists lists;
    const Cone& cone = *CreateCone(lists, {0.0, 0.0, 0.0}, 1.0, cap, 1.0);
    EXPECT_NEAR(Length(cone.axis), 1.0, 1e-15);
    EXPECT_NEAR(Length(cone.frame_u), 1.0, 1e-15);
    EXPECT_NEAR(Length(cone.frame_v), 1.0, 1e-15);
    EXPECT_NEAR(Dot(cone.frame_u, cone.axis), 0.0, 1e-15);
    EXPECT_NEAR(Dot(cone.frame_v, cone.axis), 0.0, 1e-15);
    EXPECT_NEAR(Dot(cone.frame_u, cone.frame_v), 0.0, 1e-15);
  }
}

TEST(ConeCreation, AVeryShortAxisKeepsAUnitAxisAndAFiniteBox) {
  // The squared lengths of these axes are subnormal: normalised as they are, the axis comes
  // out longer than 1 and the box's half-extents take the root of a negative number.
  for (const double length : {1e-160, 3e-158, 1e-156}) {
    SCOPED_TRACE(length);
    ObjectLists lists;
    const Cone& cone = *CreateCone(lists, {0.0, 0.0, 0.0}, 1.0, {length, 0.0, 0.0}, 2.0);
    // Exact equality matters here: the half-extent in x is sqrt(1 - 1) = 0 only if the axis
    // component is exactly 1. The box then spans 0 to length in x, and the larger radius 2 in y
    // and z.
    EXPECT_EQ(cone.axis, (Vector{1.0, 0.0, 0.0}));
    EXPECT_EQ(cone.bounds_min, (Vector{0.0, -2.0, -2.0}));
    EXPECT_EQ(cone.bounds_max, (Vector{length, 2.0, 2.0}));
  }
}

// With base equal to cap the axis has no direction and zero length, so an unguarded division would
// leave NaN or infinity in the fields.
TEST(ConeCreation, BaseEqualToCapIsAcceptedButNeverHit) {
  ParseFixture fixture;
  const Cone& cone =
      ParseConeBlock(fixture, ParseCone, "{ base <1 2 3> cap <1 2 3> base_radius 0 cap_radius 2 }");
  for (const Vector& v :
       {cone.axis, cone.frame_u, cone.frame_v, cone.bounds_min, cone.bounds_max}) {
    EXPECT_TRUE(testing::IsFinite(v));
  }
  EXPECT_TRUE(std::isfinite(cone.slope));
  EXPECT_TRUE(std::isfinite(cone.base_offset));
  // The box reaches the larger radius 2 from the shared centre <1 2 3> along every coordinate.
  EXPECT_EQ(cone.bounds_min, (Vector{-1.0, 0.0, 1.0}));
  EXPECT_EQ(cone.bounds_max, (Vector{3.0, 4.0, 5.0}));
  Rand15 random(23);
  for (int i = 0; i < 300; ++i) {
    Hit hit{};
    // Half of the rays aim at the common centre.
    const Vector origin = testing::RandomPoint(random, 6.0);
    const Vector direction =
        i % 2 == 0 ? Normalized(Vector{1.0, 2.0, 3.0} - origin) : testing::RandomUnitVector(random);
    EXPECT_EQ(IntersectCone(cone, {origin, direction}, hit), 0);
  }
  // The returned cylinder is not needed; the counter shows that the block was accepted, separately
  // from the cone parsed before it.
  ParseConeBlock(fixture, ParseCylinder, "{ base <0 0 0> cap <0 0 0> radius 1 }");
  EXPECT_EQ(fixture.context.counts.cylinder, 1);
}

// On a surface of slope s the outward normal is the radial direction minus s times the axis,
// scaled to unit length. For s = 0.5 that is (1, -0.5) / sqrt(1.25), leaning towards the base; a
// narrowing cone has a negative slope and leans towards the cap.
TEST(ConeNormal, PointsAwayFromTheAxisAndLeansWithTheSlope) {
  ObjectLists lists;
  const Cone& cylinder = *CreateCone(lists, {0.0, 0.0, 0.0}, 1.0, {0.0, 2.0, 0.0}, 1.0);
  EXPECT_EQ(ConeNormal(cylinder, {1.0, 1.0, 0.0}), (Vector{1.0, 0.0, 0.0}));
  EXPECT_EQ(ConeNormal(cylinder, {0.0, 0.5, -1.0}), (Vector{0.0, 0.0, -1.0}));

  const Cone& widening = *CreateCone(lists, {0.0, 0.0, 0.0}, 0.0, {0.0, 2.0, 0.0}, 1.0);
  const Vector n = ConeNormal(widening, {0.5, 1.0, 0.0});
  const double scale = 1.0 / std::sqrt(1.25);
  EXPECT_NEAR(n.x, scale, 1e-15);
  EXPECT_NEAR(n.y, -0.5 * scale, 1e-15);
  EXPECT_EQ(n.z, 0.0);

  const Cone& narrowing = *CreateCone(lists, {0.0, 0.0, 0.0}, 1.0, {0.0, 2.0, 0.0}, 0.0);
  EXPECT_GT(ConeNormal(narrowing, {0.5, 1.0, 0.0}).y, 0.0);
}

// The printed order is base, base radius, cap, cap radius, so a cylinder shows its one radius
// twice.
TEST(ConePrint, CylindersPrintAsConesWithBothRadii) {
  ParseFixture fixture;
  const Cone& cylinder =
      ParseConeBlock(fixture, ParseCylinder, "{ base <0 0 0> cap <0 2 0> radius 0.5 }");
  testing::ExpectPrint(cylinder, "Cone: 0 0 0 0.5 0 2 0 0.5\n");
  const Cone& cone = ParseConeBlock(
      fixture, ParseCone, "{ base <1 2 3> base_radius 0.25 cap <-1 -2 -3> cap_radius 1e-6 }");
  testing::ExpectPrint(cone, "Cone: 1 2 3 0.25 -1 -2 -3 1e-06\n");
}

// Distance-like residual from p to the truncated cone, from the parameters as given: the radial
// miss at p's height, or how far p lies beyond the end planes.
double ConeResidual(const Vector& p, const Vector& base, double base_radius, const Vector& cap,
                    double cap_radius) {
  // The length must not be zero, since both the axis and the radius are divided by it.
  const Vector along = cap - base;
  const double length = Length(along);
  const Vector axis{along.x / length, along.y / length, along.z / length};
  const Vector offset = p - base;
  const double height = Dot(offset, axis);
  // Removing the part of the offset along the axis leaves the distance from the axis.
  const double radial = Length(offset - height * axis);
  const double radius = base_radius + (cap_radius - base_radius) * height / length;
  // This is 0 between the end planes. For a cone of radius 0 at y = 0 and 1 at y = 2, the point
  // (1, 3, 0) has a radial miss of 0.5 but lies 1 beyond the cap, so the residual is 1.
  const double beyond = std::max({0.0, -height, height - length});
  return std::max(std::fabs(radial - radius), beyond);
}

TEST(ConeProperties, RandomRaysHitTheSurface) {
  Rand15 random(29);
  const testing::PropertyReport report = testing::CheckRandomInstances(
      16, 10.0, 400, random, [](int instance, ObjectLists& lists, Rand15& random) {
        const Vector base = testing::RandomPoint(random, 4.0);
        // Adding 0.5 to the length keeps base and cap apart, as ConeResidual requires.
        const Vector cap =
            base + (0.5 + 4.0 * random.NextUnit()) * testing::RandomUnitVector(random);
        double base_radius = 0.1 + 2.0 * random.NextUnit();
        double cap_radius = 0.1 + 2.0 * random.NextUnit();
        // Both radii are drawn before either is replaced, so every shape uses up the same number
        // of random values. Remainders 0 and 3 keep two independent radii.
        if (instance % 4 == 1) cap_radius = base_radius;  // cylinders
        if (instance % 4 == 2) base_radius = 0.0;         // pointed cones
        // The residual function is called after this lambda returns, so it must capture the
        // parameters by value.
        return testing::RandomInstance{
            CreateCone(lists, base, base_radius, cap, cap_radius),
            [=](const Vector& p) { return ConeResidual(p, base, base_radius, cap, cap_radius); }};
      });
  // Without a minimum share of hits, the surface check could pass simply because few rays hit
  // anything.
  EXPECT_GT(report.hits, report.rays / 10);
}

}  // namespace
}  // namespace veltra
