/*
 * Checks what a point receives from a light. LightRay gives the direction and distance to it,
 * AttenuationFactor and SpotFactor weaken it by distance and by angle, and the shadow functions
 * trace towards it to find out how much is blocked. The shadow tests share one ray from the origin
 * to a light 10 above; each adds its objects, calls Finish and only then traces. The last tests
 * cover the random directions and the jittering of a direction by them.
 */
#include "render/lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/constants.h"
#include "render/render_fixture.h"

namespace veltra {
namespace {

using testing::PointLight;
using testing::RenderFixture;

TEST(LightRayTest, PointsFromThePointTowardsTheLight) {
  Light light;
  // Chosen for a whole length: 9 + 16 + 144 = 169, so the distance is 13.
  light.position = {3.0, 4.0, 12.0};
  Ray ray;
  const double distance = LightRay(light, {0.0, 0.0, 0.0}, ray);
  EXPECT_DOUBLE_EQ(distance, 13.0);
  EXPECT_EQ(ray.origin, (Vector{}));
  EXPECT_DOUBLE_EQ(ray.direction.x, 3.0 / 13.0);
  EXPECT_DOUBLE_EQ(ray.direction.y, 4.0 / 13.0);
  EXPECT_DOUBLE_EQ(ray.direction.z, 12.0 / 13.0);
}

TEST(LightRayTest, APointAtTheLightGetsDistanceZeroAndNoNaN) {
  Light light;
  light.position = {1.0, 2.0, 3.0};
  Ray ray;
  // There is no direction to normalise at distance zero, and dividing by that length would give
  // NaN, so the direction must come back as the zero vector.
  EXPECT_EQ(LightRay(light, light.position, ray), 0.0);
  EXPECT_EQ(ray.direction, (Vector{}));
}

TEST(AttenuationTest, FactorByType) {
  Light light;
  const struct {
    int type;
    double expected;
  } cases[] = {{kAttenuationNone, 1.0}, {kAttenuationLinear, 0.25}, {kAttenuationSquare, 0.0625}};
  for (const auto& c : cases) {
    light.attenuation_type = c.type;
    // At distance 4 the factors are 1, 1/4 and 1/16, all exact in binary, so they can be compared
    // without tolerance.
    EXPECT_EQ(AttenuationFactor(light, 4.0), c.expected) << "type " << c.type;
  }
}

// The light ray of a point seen at angle degrees from a spot's axis (the spot points down -z).
Vector TowardsSpot(double degrees) {
  const double a = degrees * kDegreesToRadians;
  // Leads from the point to the light, against the spot's own direction: a point on the axis sees
  // the light along +z.
  return {std::sin(a), 0.0, std::cos(a)};
}

TEST(SpotFactorTest, FullInsideLinearBetweenNothingOutside) {
  Light spot;
  spot.light_type = kLightSpot;
  spot.direction = {0.0, 0.0, -1.0};
  const double cos5 = std::cos(5.0 * kDegreesToRadians);
  const double cos15 = std::cos(15.0 * kDegreesToRadians);
  double factor = -1.0;
  ASSERT_TRUE(SpotFactor(spot, TowardsSpot(0.0), &factor));
  EXPECT_EQ(factor, 1.0);
  ASSERT_TRUE(SpotFactor(spot, TowardsSpot(4.0), &factor));
  EXPECT_EQ(factor, 1.0);
  ASSERT_TRUE(SpotFactor(spot, TowardsSpot(10.0), &factor));
  // A spot has cones of 5 and 15 degrees by default. The blend is linear in the cosine, not in the
  // angle: at 10 degrees it is 0.0189 / 0.0303, about 0.62, and not one half.
  EXPECT_NEAR(factor, (std::cos(10.0 * kDegreesToRadians) - cos15) / (cos5 - cos15), 1e-12);
  EXPECT_GT(factor, 0.0);
  EXPECT_LT(factor, 1.0);
  EXPECT_FALSE(SpotFactor(spot, TowardsSpot(16.0), &factor));
  EXPECT_FALSE(SpotFactor(spot, {0.0, 0.0, -1.0}, &factor));  // behind the spot
  // Exactly on the outer cone: reached, with factor 0.
  const Vector on_outer{std::sqrt(1.0 - spot.cos_max_angle * spot.cos_max_angle), 0.0,
                        spot.cos_max_angle};
  // The return value says whether the light reaches the point at all, so true with a factor of 0
  // is a valid answer on the rim.
  ASSERT_TRUE(SpotFactor(spot, on_outer, &factor));
  EXPECT_EQ(factor, 0.0);
}

TEST(SpotFactorTest, CoincidingConesGiveFullLightInsideAndNoneOutside) {
  Light spot;
  spot.light_type = kLightSpot;
  spot.direction = {0.0, 0.0, -1.0};
  // With equal cones the blend would divide by zero, and on the cone itself it would be 0 / 0.
  // That position must count as inside, with factor 1.
  spot.cos_min_angle = spot.cos_max_angle;
  double factor = -1.0;
  const Vector on_cone{std::sqrt(1.0 - spot.cos_max_angle * spot.cos_max_angle), 0.0,
                       spot.cos_max_angle};
  ASSERT_TRUE(SpotFactor(spot, on_cone, &factor));
  EXPECT_EQ(factor, 1.0);
  ASSERT_TRUE(SpotFactor(spot, TowardsSpot(3.0), &factor));
  EXPECT_EQ(factor, 1.0);
  EXPECT_FALSE(SpotFactor(spot, TowardsSpot(20.0), &factor));
}

class ShadowTest : public ::testing::Test {
 protected:
  // A point at the origin lit by a light 10 above it.
  void SetUp() override {
    light_ = fixture_.AddLight(PointLight({0.0, 0.0, 10.0}, {0.5, 0.75, 1.0}));
    // Worked out once for the light's position. A test may change the shadow type, samples or
    // radius through light_ afterwards, but moving the light would need a new ray and distance.
    distance_ = LightRay(*light_, {0.0, 0.0, 0.0}, ray_);
  }
  Color Sharp(const SceneObject* skip = nullptr) {
    return SharpShadow(fixture_.trace, *light_, skip, ray_, distance_);
  }

  RenderFixture fixture_;
  Light* light_ = nullptr;
  Ray ray_;
  double distance_ = 0.0;
};

TEST_F(ShadowTest, AnObjectBetweenThePointAndTheLightBlocksIt) {
  fixture_.AddSphere({0.0, 0.0, 5.0}, 1.0, Surface{});
  fixture_.Finish();
  EXPECT_EQ(Sharp(), (Color{}));
}

TEST_F(ShadowTest, ObjectsAtOrBeyondTheLightCastNoShadow) {
  fixture_.AddSphere({0.0, 0.0, 11.0}, 1.0, Surface{});  // met at exactly the light's distance
  fixture_.AddSphere({0.0, 0.0, 20.0}, 3.0, Surface{});
  fixture_.AddSphere({5.0, 0.0, 5.0}, 1.0, Surface{});  // beside the ray
  fixture_.Finish();
  EXPECT_EQ(Sharp(), light_->color);
}

TEST_F(ShadowTest, TheShadedObjectNeverShadowsItself) {
  // The point lies on the bottom of a sphere that fills the way to the light.
  Sphere* sphere = fixture_.AddSphere({0.0, 0.0, 3.0}, 3.0, Surface{});
  fixture_.Finish();
  // The sphere touches the origin and reaches up to z = 6, so the ray leaves it well before the
  // light at 10. Only passing the sphere as the object to skip keeps that crossing from counting.
  EXPECT_EQ(Sharp(sphere), light_->color);
  EXPECT_EQ(Sharp(), (Color{}));
}

TEST_F(ShadowTest, SmoothShadowsAreReproducibleAndDrawThreeNumbersPerRay) {
  light_->shadow_type = kShadowSmooth;
  light_->samples = 64;
  light_->radius = 2.0;
  // A ball hiding part of the light's sphere, seen from the point.
  fixture_.AddSphere({1.0, 0.0, 8.0}, 1.0, Surface{});
  fixture_.Finish();
  Rand15 start = fixture_.random;
  const Color first = SmoothShadow(fixture_.trace, *light_, nullptr, ray_, distance_);
  Rand15 expected_state = start;
  // Each of the 64 shadow rays draws x, y and z of one random direction, 192 numbers in all.
  expected_state.Jump(3 * 64);
  EXPECT_EQ(fixture_.random.state(), expected_state.state());
  fixture_.random = start;
  const Color second = SmoothShadow(fixture_.trace, *light_, nullptr, ray_, distance_);
  EXPECT_EQ(first, second);
  // Partly shadowed: the light's colour times a fraction k/64 with 0 < k < 64.
  const double k = first.red / light_->color.red * 64.0;
  EXPECT_GT(k, 0.5);
  EXPECT_LT(k, 63.5);
  EXPECT_NEAR(k, std::round(k), 1e-9);
  EXPECT_NEAR(first.green, light_->color.green * std::round(k) / 64.0, 1e-12);
  EXPECT_NEAR(first.blue, light_->color.blue * std::round(k) / 64.0, 1e-12);
}

TEST_F(ShadowTest, SmoothShadowWithOneSampleIsAllOrNothing) {
  light_->shadow_type = kShadowSmooth;
  light_->samples = 1;
  light_->radius = 2.0;
  fixture_.AddSphere({1.0, 0.0, 8.0}, 1.0, Surface{});
  fixture_.Finish();
  int lit = 0;
  int dark = 0;
  // A single ray is either blocked or not. The generator moves on between rounds, so 50 rounds are
  // enough to see both results.
  for (int i = 0; i < 50; ++i) {
    const Color c = ShadowedLight(fixture_.trace, *light_, nullptr, ray_, distance_);
    if (c == light_->color) {
      ++lit;
    } else {
      EXPECT_EQ(c, (Color{}));
      ++dark;
    }
  }
  EXPECT_GT(lit, 0);
  EXPECT_GT(dark, 0);
}

TEST_F(ShadowTest, AnUnblockedSmoothLightGivesItsFullColour) {
  light_->shadow_type = kShadowSmooth;
  light_->samples = 10;
  light_->radius = 1.0;
  fixture_.Finish();
  const Color c = ShadowedLight(fixture_.trace, *light_, nullptr, ray_, distance_);
  EXPECT_NEAR(c.red, 0.5, 1e-15);
  EXPECT_NEAR(c.green, 0.75, 1e-15);
  EXPECT_NEAR(c.blue, 1.0, 1e-15);
}

TEST(JitterTest, JitteredDirectionsAreUnitAndDegenerateSumsKeepTheDirection) {
  const Vector up{0.0, 0.0, 1.0};
  const Vector j = JitteredDirection(up, 0.5, Normalized({1.0, 0.0, 0.0}));
  EXPECT_NEAR(Length(j), 1.0, 1e-15);
  // The sum (0.5, 0, 1) is scaled to unit length, which keeps the ratio of x to z at 0.5.
  EXPECT_NEAR(j.x / j.z, 0.5, 1e-15);
  EXPECT_EQ(JitteredDirection(up, 1.0, {0.0, 0.0, -1.0}), up);  // zero sum
  // An infinite amount gives a sum that cannot be normalised without producing NaN, so the
  // direction is returned as it was.
  EXPECT_EQ(JitteredDirection(up, std::numeric_limits<double>::infinity(), {1.0, 0.0, 0.0}), up);
}

TEST(JitterTest, CubeDirectionsDrawXThenYThenZ) {
  Rand15 random(777);
  for (int i = 0; i < 1000; ++i) {
    Rand15 copy = random;
    // Separate statements fix the order of the draws; as arguments of one call, C++ would leave it
    // open. Each value lies between -0.5 and 0.5, a point in a cube around the origin that is then
    // scaled to unit length.
    const double x = 0.5 - copy.NextUnit();
    const double y = 0.5 - copy.NextUnit();
    const double z = 0.5 - copy.NextUnit();
    const Vector v = RandomCubeDirection(random);
    EXPECT_EQ(random.state(), copy.state());
    EXPECT_NEAR(Length(v), 1.0, 1e-15);
    const double length = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(v.x, x / length, 1e-15);
    EXPECT_NEAR(v.y, y / length, 1e-15);
    EXPECT_NEAR(v.z, z / length, 1e-15);
  }
}

}  // namespace
}  // namespace veltra
