#include "render/tracer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/constants.h"
#include "objects/plane.h"
#include "render/lights.h"
#include "render/render_fixture.h"

namespace veltra {
namespace {

using testing::PointLight;
using testing::RenderFixture;

constexpr double kEpsilon = 1e-12;

void ExpectColorNear(const Color& actual, const Color& expected, double tolerance = kEpsilon) {
  EXPECT_NEAR(actual.red, expected.red, tolerance);
  EXPECT_NEAR(actual.green, expected.green, tolerance);
  EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

Surface Matte(const Color& color, double ambient, double diffuse) {
  Surface s;
  s.color = color;
  s.ambient = ambient;
  s.diffuse = diffuse;
  return s;
}

Surface Mirror(double ambient) {
  Surface s = Matte({1.0, 1.0, 1.0}, ambient, 0.0);
  s.reflection = 1.0;
  return s;
}

// Shades a point at the origin with normal +z, met by a ray coming straight down, on an object
// that nothing else can hit.
struct FlatPoint {
  explicit FlatPoint(RenderFixture& fixture, const Surface& surface,
                     const Vector& direction = {0.0, 0.0, -1.0})
      : object(*fixture.LooseSphere(surface)) {
    ray = {Vector{} - 3.0 * direction, direction};
    hit.distance = 3.0;
    hit.entering = 1;
    hit.object = &object;
  }
  Color Shade(RenderFixture& fixture) {
    Color color;
    int depth = 0;
    veltra::Shade(fixture.trace, object, ray, {0.0, 0.0, 1.0}, {}, &color, &depth, hit);
    return color;
  }
  const SceneObject& object;
  Ray ray;
  Hit hit;
};

TEST(TraceRayTest, AMissGivesTheBackgroundOrTheHazeColour) {
  RenderFixture fixture;
  fixture.scene.settings.background = {0.1, 0.2, 0.3};
  fixture.scene.settings.haze_color = {0.7, 0.8, 0.9};
  fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, Matte({1.0, 1.0, 1.0}, 1.0, 0.0));
  fixture.Finish();
  const Ray away{{0.0, 0.0, 5.0}, {0.0, 0.0, 1.0}};
  Color color;
  int depth = 0;
  EXPECT_EQ(TraceRay(fixture.trace, away, &color, &depth), kFar);
  EXPECT_EQ(color, (Color{0.1, 0.2, 0.3}));
  fixture.scene.settings.haze_factor = 0.5;
  EXPECT_EQ(TraceRay(fixture.trace, away, &color, &depth), kFar);
  EXPECT_EQ(color, (Color{0.7, 0.8, 0.9}));
}

TEST(TraceRayTest, PastTheDepthLimitARayIsBlackAtDistanceZero) {
  RenderFixture fixture;
  fixture.scene.settings.background = {1.0, 1.0, 1.0};
  fixture.Finish();
  const Ray ray{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
  Color color;
  int depth = kMaxTraceDepth;
  EXPECT_EQ(TraceRay(fixture.trace, ray, &color, &depth), kFar);
  depth = kMaxTraceDepth + 1;
  EXPECT_EQ(TraceRay(fixture.trace, ray, &color, &depth), 0.0);
  EXPECT_EQ(color, (Color{}));
  EXPECT_EQ(depth, kMaxTraceDepth + 1);
}

// A unit sphere at the origin, surface colour (0.8, 0.6, 0.4), ambient 0.1, diffuse 0.7, lit by a
// dim light 10 above the centre, which no attenuation touches.
TEST(TraceRayTest, LitSphereColourAtKnownPoints) {
  const Color c{0.8, 0.6, 0.4};
  const double tilted = 7.0 / std::sqrt(85.0);  // cosine at (0.6, 0, 0.8) towards (0, 0, 10)
  const struct {
    Vector origin;
    Vector direction;
    double brilliance;
    double distance;
    double diffuse_factor;
  } cases[] = {
      {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}, 0.0, 4.0, 1.0},
      {{0.6, 0.0, 5.0}, {0.0, 0.0, -1.0}, 0.0, 4.2, tilted},
      {{0.6, 0.0, 5.0}, {0.0, 0.0, -1.0}, 1.0, 4.2, tilted},  // 1.0: plain cosine
      {{0.6, 0.0, 5.0}, {0.0, 0.0, -1.0}, 0.5, 4.2, tilted},  // below 1: plain cosine
      {{0.6, 0.0, 5.0}, {0.0, 0.0, -1.0}, 2.0, 4.2, tilted * tilted},
      {{0.6, 0.0, 5.0}, {0.0, 0.0, -1.0}, 3.0, 4.2, tilted * tilted * tilted},
      {{0.0, 0.0, -5.0}, {0.0, 0.0, 1.0}, 0.0, 4.0, 0.0},  // the unlit side
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "origin x " << k.origin.x << " brilliance " << k.brilliance);
    RenderFixture fixture;
    Surface s = Matte(c, 0.1, 0.7);
    s.brilliance = k.brilliance;
    fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, s);
    fixture.AddLight(PointLight({0.0, 0.0, 10.0}, {0.3, 0.3, 0.3}, kAttenuationSquare));
    fixture.Finish();
    Color color;
    int depth = 0;
    EXPECT_NEAR(TraceRay(fixture.trace, {k.origin, k.direction}, &color, &depth), k.distance,
                1e-12);
    const double lit = 0.7 * 0.3 * k.diffuse_factor;
    ExpectColorNear(color, {0.8 * 0.1 + 0.8 * lit, 0.6 * 0.1 + 0.6 * lit, 0.4 * 0.1 + 0.4 * lit});
  }
}

// Seen from straight above, the top of a unit sphere reflects towards +z; a light at (3, 0, 5)
// lies at distance 5 from the top, at cosine 0.8 to both the normal and the mirror direction.
TEST(TraceRayTest, SpecularHighlightTakesTheLightColourAsTheDiffuseStepLeftIt) {
  const double highlight10 = std::pow(0.8, 10.0);
  const struct {
    double diffuse;
    double specular;
    double roughness;
    Color expected;
  } cases[] = {
      // No diffuse term: the highlight uses the light colour unattenuated.
      {0.0, 0.5, 10.0, {0.5 * highlight10 * 2.0, 0.5 * highlight10 * 2.0, 0.5 * highlight10 * 2.0}},
      // Roughness 0: the full specular weight times the light colour.
      {0.0, 0.2, 0.0, {0.4, 0.4, 0.4}},
      // With a diffuse term the light colour is attenuated (2 / 25) for both terms.
      {1.0,
       0.5,
       10.0,
       {0.2 * 0.08 * 0.8 + 0.5 * highlight10 * 0.08, 0.4 * 0.08 * 0.8 + 0.5 * highlight10 * 0.08,
        0.6 * 0.08 * 0.8 + 0.5 * highlight10 * 0.08}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "diffuse " << k.diffuse << " roughness " << k.roughness);
    RenderFixture fixture;
    Surface s = Matte({0.2, 0.4, 0.6}, 0.0, k.diffuse);
    s.specular = k.specular;
    s.roughness = k.roughness;
    fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, s);
    fixture.AddLight(PointLight({3.0, 0.0, 5.0}, {2.0, 2.0, 2.0}, kAttenuationSquare));
    fixture.Finish();
    Color color;
    int depth = 0;
    TraceRay(fixture.trace, {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth);
    ExpectColorNear(color, k.expected);
  }
}

TEST(ShadeTest, ALightBehindTheSurfaceStillGivesAnUnattenuatedHighlight) {
  RenderFixture fixture;
  Surface s = Matte({1.0, 1.0, 1.0}, 0.0, 1.0);
  s.specular = 0.5;
  s.roughness = 1.0;
  const Vector towards_light = Normalized({1.0, 0.0, -0.05});  // just below the surface
  fixture.AddLight(PointLight(10.0 * towards_light, {2.0, 2.0, 2.0}, kAttenuationSquare));
  fixture.Finish();
  FlatPoint point(fixture, s, Normalized({1.0, 0.0, -0.2}));
  const double cos_r = Dot(Normalized({1.0, 0.0, 0.2}), towards_light);
  ExpectColorNear(point.Shade(fixture), {0.5 * cos_r * 2.0, 0.5 * cos_r * 2.0, 0.5 * cos_r * 2.0});
}

TEST(ShadeTest, AShadowNoTermUsesIsNotTracedUnlessItDrawsRandomNumbers) {
  // A matte point (normal +z) with the light below its surface: neither the diffuse nor the
  // (absent) specular term takes the light's colour.
  for (const int shadow_type : {kShadowSharp, kShadowSmooth}) {
    RenderFixture fixture;
    LightFields light = PointLight({0.0, 0.0, -5.0}, {1.0, 1.0, 1.0});
    light.shadow_type = shadow_type;
    light.samples = 4;
    light.radius = 0.5;
    fixture.AddLight(light);
    fixture.Finish();
    FlatPoint point(fixture, Matte({1.0, 1.0, 1.0}, 0.25, 1.0));
    Rand15 expected = fixture.random;
    if (shadow_type == kShadowSmooth) expected.Jump(12);  // three draws for each of 4 rays
    EXPECT_EQ(point.Shade(fixture), (Color{0.25, 0.25, 0.25})) << shadow_type;
    EXPECT_EQ(fixture.random.state(), expected.state()) << shadow_type;
    EXPECT_EQ(fixture.trace.shadow_rays, shadow_type == kShadowSmooth ? 4u : 0u) << shadow_type;
  }
}

// A white diffuse point lit from 4 straight above: the light colour, attenuated only when
// red + green + blue / 3 exceeds 1.
TEST(ShadeTest, AttenuationAndTheBlueThirdRule) {
  const struct {
    Color light;
    int attenuation;
    double factor;
  } cases[] = {
      {{2.0, 2.0, 2.0}, kAttenuationNone, 1.0},
      {{2.0, 2.0, 2.0}, kAttenuationLinear, 0.25},
      {{2.0, 2.0, 2.0}, kAttenuationSquare, 0.0625},
      {{0.3, 0.3, 0.3}, kAttenuationSquare, 1.0},     // 0.3 + 0.3 + 0.1 = 0.7
      {{0.5, 0.5, 0.5}, kAttenuationSquare, 0.0625},  // 0.5 + 0.5 + 0.1667 > 1
      {{0.3, 0.3, 1.1}, kAttenuationSquare, 1.0},     // the plain sum would exceed 1
      {{0.9, 0.1, 0.3}, kAttenuationSquare, 0.0625},  // the mean would not
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.light.red << " " << k.light.green << " " << k.light.blue
                                      << " type " << k.attenuation);
    RenderFixture fixture;
    fixture.AddLight(PointLight({0.0, 0.0, 4.0}, k.light, k.attenuation));
    fixture.Finish();
    FlatPoint point(fixture, Matte({1.0, 1.0, 1.0}, 0.0, 1.0));
    ExpectColorNear(point.Shade(fixture),
                    {k.light.red * k.factor, k.light.green * k.factor, k.light.blue * k.factor});
  }
}

// A smooth spot light 10 above the origin, pointing down, lighting points at a known angle from
// its axis on a white diffuse floor.
TEST(ShadeTest, SpotLightInsideBetweenAndOutsideItsCones) {
  const double cos5 = std::cos(5.0 * kDegreesToRadians);
  const double cos15 = std::cos(15.0 * kDegreesToRadians);
  const struct {
    double degrees;
    double spot;
  } cases[] = {{0.0, 1.0}, {3.0, 1.0}, {10.0, -1.0}, {20.0, 0.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.degrees << " degrees");
    const double a = k.degrees * kDegreesToRadians;
    const double expected_spot = k.spot >= 0.0 ? k.spot : (std::cos(a) - cos15) / (cos5 - cos15);
    RenderFixture fixture;
    // Seen from the point, the light sits at the angle from the vertical.
    LightFields light = PointLight({-10.0 * std::tan(a), 0.0, 10.0}, {0.3, 0.3, 0.3});
    light.light_type = kLightSpot;
    light.direction = {0.0, 0.0, -1.0};
    light.shadow_type = kShadowSmooth;
    light.samples = 4;
    light.radius = 0.01;
    fixture.AddLight(light);
    fixture.Finish();
    FlatPoint point(fixture, Matte({1.0, 1.0, 1.0}, 0.0, 1.0));
    const std::uint32_t before = fixture.random.state();
    const Color color = point.Shade(fixture);
    const double lit = 0.3 * expected_spot * std::cos(a);
    ExpectColorNear(color, {lit, lit, lit}, 1e-9);
    // Outside the outer cone no shadow ray is traced, so no random number is drawn.
    if (k.degrees > 15.0) {
      EXPECT_EQ(fixture.random.state(), before);
    } else {
      EXPECT_NE(fixture.random.state(), before);
    }
  }
}

TEST(ShadeTest, APointAtALightsCentreGetsNothingFromIt) {
  RenderFixture fixture;
  fixture.AddLight(PointLight({0.0, 0.0, 0.0}, {2.0, 2.0, 2.0}, kAttenuationSquare));
  fixture.AddLight(PointLight({0.0, 0.0, 2.0}, {0.5, 0.25, 0.125}));
  fixture.Finish();
  Surface s = Matte({1.0, 1.0, 1.0}, 0.1, 1.0);
  s.specular = 1.0;
  FlatPoint point(fixture, s);
  // Ambient, plus the diffuse term and the full highlight of the second light only.
  ExpectColorNear(point.Shade(fixture), {0.1 + 0.5 + 0.5, 0.1 + 0.25 + 0.25, 0.1 + 0.125 + 0.125});
}

TEST(TraceRayTest, ChannelsAboveOneAreCappedAndNegativeOnesKept) {
  const struct {
    double ambient;
    double expected;
  } cases[] = {{2.0, 1.0}, {-0.5, -0.5}, {-3.0, -3.0}};
  for (const auto& k : cases) {
    RenderFixture fixture;
    fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, Matte({1.0, 0.5, 1.0}, k.ambient, 0.0));
    fixture.Finish();
    Color color;
    int depth = 0;
    TraceRay(fixture.trace, {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth);
    EXPECT_EQ(color.red, k.expected) << "ambient " << k.ambient;
    EXPECT_EQ(color.green, k.ambient * 0.5 > 1.0 ? 1.0 : k.ambient * 0.5)
        << "ambient " << k.ambient;
  }
}

TEST(TraceRayTest, OverflowingWeightsNeverGiveANaNChannel) {
  RenderFixture fixture;
  const double infinity = std::numeric_limits<double>::infinity();
  Surface s = Matte({1.0, 1.0, 1.0}, -infinity, 0.0);  // what "ambient -1e999" reads as
  s.specular = infinity;
  fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, s);
  fixture.AddLight(PointLight({0.0, 0.0, 10.0}, {1.0, 1.0, 1.0}));
  fixture.Finish();
  Color color;
  int depth = 0;
  TraceRay(fixture.trace, {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth);
  EXPECT_EQ(color, (Color{}));  // -inf + inf: NaN, which becomes 0
}

TEST(TraceRayTest, DegenerateGeometryGivesDefinedColours) {
  RenderFixture fixture;
  fixture.scene.settings.background = {0.5, 0.5, 0.5};
  Surface mirror = Mirror(0.1);
  mirror.specular = 1.0;
  mirror.roughness = 5.0;
  mirror.diffuse = 1.0;
  fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, mirror);
  fixture.AddLight(
      PointLight({0.0, 0.0, 1.0}, {2.0, 2.0, 2.0}, kAttenuationSquare));  // on the sphere
  fixture.Finish();
  Color color;
  int depth = 0;
  // Straight onto the light's position: that light adds nothing; the mirror sees the background.
  EXPECT_EQ(TraceRay(fixture.trace, {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth), 4.0);
  ExpectColorNear(color, {0.6, 0.6, 0.6});
  // A ray that grazes the sphere at (1, 0, 0) carries on past it.
  EXPECT_EQ(TraceRay(fixture.trace, {{1.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth), 5.0);
  EXPECT_FALSE(std::isnan(color.red) || std::isnan(color.green) || std::isnan(color.blue));
  EXPECT_NEAR(color.red, 0.1 + 0.5, 1e-12);  // ambient plus the mirrored background
}

// Random rays through a scene with every feature at awkward values.
TEST(TraceRayTest, NoRayOfAnAwkwardSceneGivesANaN) {
  RenderFixture fixture;
  fixture.scene.settings.background = {0.2, 0.3, 0.4};
  fixture.scene.settings.haze_factor = 1.5;
  fixture.scene.settings.haze_color = {0.9, 0.9, 0.9};
  Surface fuzzy = Mirror(0.1);
  fuzzy.reflection_type = kReflectionFuzzy;
  fuzzy.reflection_samples = 3;
  fuzzy.reflection_radius = 50.0;
  fuzzy.specular = 2.0;
  fuzzy.roughness = -3.0;
  Surface glass = Matte({0.0, 0.5, 1.0}, -0.2, 0.8);
  glass.refraction = 1.0;
  glass.refraction_index = 2.4;
  glass.brilliance = 40.0;
  fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, fuzzy);
  fixture.AddSphere({1.5, 0.0, 0.0}, 0.7, glass);
  fixture.AddSphere({-1.0, 1.0, 0.5}, 0.3, glass);
  LightFields spot = PointLight({0.0, 0.0, 4.0}, {3.0, 3.0, 3.0}, kAttenuationLinear);
  spot.light_type = kLightSpot;
  spot.direction = {0.0, 0.0, -1.0};
  spot.shadow_type = kShadowSmooth;
  spot.samples = 3;
  spot.radius = 100.0;
  fixture.AddLight(spot);
  fixture.AddLight(
      PointLight({1.5, 0.0, 0.7}, {1.0, 1.0, 1.0}, kAttenuationSquare));  // on a sphere
  fixture.Finish();
  Rand15 directions(99);
  for (int i = 0; i < 300; ++i) {
    Vector d{0.5 - directions.NextUnit(), 0.5 - directions.NextUnit(), 0.5 - directions.NextUnit()};
    Normalize(d);
    const Ray ray{-6.0 * d + Vector{0.1 * (i % 7), 0.0, 0.0}, d};
    Color color;
    int depth = 0;
    TraceRay(fixture.trace, ray, &color, &depth);
    ASSERT_FALSE(std::isnan(color.red) || std::isnan(color.green) || std::isnan(color.blue))
        << "ray " << i;
    ASSERT_LE(color.red, 1.0);
    ASSERT_EQ(depth, 0);
  }
}

// Two traces of the same rays gave the same colours, bit for bit; name(i) says which ray the
// i-th colour is of.
template <class Name>
void ExpectSameBits(const std::vector<Color>& traced, const std::vector<Color>& expected,
                    Name name) {
  ASSERT_EQ(traced.size(), expected.size());
  for (std::size_t i = 0; i < traced.size(); ++i) {
    SCOPED_TRACE(name(i));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(traced[i].red),
              std::bit_cast<std::uint64_t>(expected[i].red));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(traced[i].green),
              std::bit_cast<std::uint64_t>(expected[i].green));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(traced[i].blue),
              std::bit_cast<std::uint64_t>(expected[i].blue));
  }
}

// The tracer and the shadow test ask a small scene's flat list first and leave the rays it cannot
// decide to the walk: every colour and shadow must be the one found without the list, bit for
// bit. The scenes hold equal spheres (their hits tie, which the list leaves undecided), and some
// rays have zero or subnormal direction components (slab distances that are not monotonic).
TEST(TraceRayTest, TheFlatListGivesTheWalksColours) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    RenderFixture fixture;
    Rand15 random(seed);
    Surface shiny = Matte({0.8, 0.6, 0.4}, 0.1, 0.7);
    shiny.specular = 0.6;
    shiny.roughness = 20.0;
    shiny.reflection = 0.4;
    Surface glass = Matte({0.95, 1.0, 0.97}, 0.0, 0.1);
    glass.refraction = 0.9;
    glass.refraction_index = 1.5;
    for (int i = 0; i < 6; ++i) {
      const Vector center{4.0 * random.NextUnit() - 2.0, 4.0 * random.NextUnit() - 2.0,
                          random.NextUnit()};
      const double radius = 0.3 + 0.7 * random.NextUnit();
      fixture.AddSphere(center, radius, i % 3 == 2 ? glass : shiny);
      if (i % 2 == 0) fixture.AddSphere(center, radius, shiny);  // the same sphere again
    }
    fixture.AddLight(PointLight({-3.0, -4.0, 6.0}, {1.0, 1.0, 1.0}));
    const Light& light = *fixture.AddLight(PointLight({4.0, -1.0, 3.0}, {0.6, 0.6, 0.5}));
    fixture.Finish();
    ASSERT_NE(fixture.index.flat, nullptr);
    std::vector<Ray> rays;
    for (int i = 0; i < 400; ++i) {
      Vector d{0.5 - random.NextUnit(), 0.5 - random.NextUnit(), 0.5 - random.NextUnit()};
      if (i % 5 == 1) d.z = 0.0;
      if (i % 5 == 2) d.x = std::numeric_limits<double>::denorm_min();
      Normalize(d);
      rays.push_back({-6.0 * d, d});
    }
    // Each ray's colour, then the light's colour through a shadow test along it.
    const auto trace_all = [&] {
      std::vector<Color> colors;
      for (const Ray& ray : rays) {
        Color color;
        int depth = 0;
        TraceRay(fixture.trace, ray, &color, &depth);
        colors.push_back(color);
        colors.push_back(SharpShadow(fixture.trace, light, nullptr, ray, 12.0));
      }
      return colors;
    };
    const std::vector<Color> with_list = trace_all();
    fixture.index.flat.reset();
    const std::vector<Color> walked = trace_all();
    ExpectSameBits(with_list, walked, [](std::size_t i) {
      return ::testing::Message() << "ray " << i / 2 << (i % 2 == 0 ? "" : ", shadow");
    });
  }
}

// Every ray leaving a shading point (shadow rays, smooth ones too, reflected rays, fuzzy ones
// too, transmitted rays) shares what the flat list works out from that point, down to the depth
// limit: the colours must still be those of the walk, bit for bit, with the random draws alike.
TEST(TraceRayTest, RaysFromOnePointShareTheFlatListsWorkFromIt) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    RenderFixture fixture;
    Rand15 random(seed);
    Surface floor = Matte({0.9, 0.9, 0.88}, 0.1, 0.7);
    floor.reflection = 0.3;
    Plane* plane = CreatePlane(fixture.scene.lists, {0.0, 0.0, -1.0}, 0.0);
    Surface* floor_surface = fixture.scene.lists.store.Make<Surface>();
    *floor_surface = floor;
    plane->operations =
        &OperationsWithSurface(fixture.scene.lists, *plane->operations, floor_surface);
    Surface fuzzy = Matte({0.9, 0.9, 0.95}, 0.02, 0.1);
    fuzzy.specular = 0.8;
    fuzzy.roughness = 40.0;
    fuzzy.reflection = 0.8;
    fuzzy.reflection_type = kReflectionFuzzy;
    fuzzy.reflection_samples = 2;
    fuzzy.reflection_radius = 0.2;
    Surface mirror = Mirror(0.0);
    mirror.specular = 0.5;
    mirror.roughness = 60.0;
    Surface glass = Matte({0.95, 1.0, 0.97}, 0.0, 0.05);
    glass.specular = 0.9;
    glass.roughness = 120.0;
    glass.reflection = 0.1;
    glass.refraction = 0.9;
    glass.refraction_index = 1.5;
    const Surface* kinds[] = {&fuzzy, &mirror, &glass};
    for (int i = 0; i < 6; ++i) {
      const double radius = 0.4 + 0.8 * random.NextUnit();
      const Vector center{5.0 * random.NextUnit() - 2.5, 5.0 * random.NextUnit() - 2.5, radius};
      fixture.AddSphere(center, radius, *kinds[i % 3]);
    }
    LightFields smooth = PointLight({-6.0, -8.0, 10.0}, {1.0, 1.0, 1.0});
    smooth.shadow_type = kShadowSmooth;
    smooth.samples = 3;
    smooth.radius = 0.5;
    fixture.AddLight(smooth);
    fixture.AddLight(PointLight({7.0, -3.0, 6.0}, {0.6, 0.6, 0.5}));
    fixture.Finish();
    ASSERT_NE(fixture.index.flat, nullptr);
    std::vector<Ray> rays;
    for (int i = 0; i < 300; ++i) {
      Vector d{0.5 - random.NextUnit(), 0.5 - random.NextUnit(), -0.5 * random.NextUnit()};
      if (i % 7 == 3) d.x = 0.0;
      Normalize(d);
      rays.push_back({Vector{0.0, 0.0, 3.0} - 8.0 * d, d});
    }
    const auto trace_all = [&] {
      fixture.random = Rand15(seed);
      std::vector<Color> colors;
      for (const Ray& ray : rays) {
        Color color;
        int depth = 0;
        TraceRay(fixture.trace, ray, &color, &depth);
        colors.push_back(color);
      }
      return colors;
    };
    const std::vector<Color> with_list = trace_all();
    fixture.index.flat.reset();
    const std::vector<Color> walked = trace_all();
    ExpectSameBits(with_list, walked,
                   [](std::size_t i) { return ::testing::Message() << "ray " << i; });
  }
}

// The absorption inside a glass takes a colour channel of 1 as a filter of 1 without calling
// pow: libm must give exactly 1 for pow(1, y) whatever the distance y, or the bytes would move.
TEST(TraceRayTest, AChannelOfOneAbsorbsNothingAtAnyDistance) {
  const double infinity = std::numeric_limits<double>::infinity();
  for (const double distance : {1e-300, 0.5, 1.0, 3.7, 1e10, 1e308, infinity, -2.5, 0.0,
                                std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::pow(1.0, distance)),
              std::bit_cast<std::uint64_t>(1.0))
        << distance;
  }
  // A glass whose green channel is 1: the green light behind it comes through unfiltered, the
  // red and blue channels are filtered by pow over the path inside.
  RenderFixture fixture;
  fixture.scene.settings.background = {1.0, 1.0, 1.0};
  Surface glass = Matte({0.5, 1.0, 0.25}, 0.0, 0.0);
  glass.refraction = 1.0;
  glass.refraction_index = 1.5;
  fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, glass);
  fixture.Finish();
  Color color;
  int depth = 0;
  TraceRay(fixture.trace, {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth);
  EXPECT_EQ(color.green, 1.0);
  EXPECT_EQ(color.red, std::pow(0.5, 2.0));
  EXPECT_EQ(color.blue, std::pow(0.25, 2.0));
}

TEST(RefractTest, SnellsLawAndTotalInternalReflection) {
  const Vector normal{0.0, 0.0, 1.0};
  const struct {
    double n_in;
    double n_out;
    double degrees;
  } transmitted[] = {
      {1.0, 1.5, 0.0}, {1.0, 1.5, 30.0}, {1.0, 1.5, 89.0}, {1.5, 1.0, 30.0}, {1.5, 1.0, 41.0}};
  for (const auto& k : transmitted) {
    SCOPED_TRACE(::testing::Message() << k.n_in << " to " << k.n_out << " at " << k.degrees);
    const double a = k.degrees * kDegreesToRadians;
    const Vector incident{std::sin(a), 0.0, -std::cos(a)};
    Vector out;
    ASSERT_EQ(Refract(k.n_in, k.n_out, incident, normal, &out), 1);
    EXPECT_NEAR(Length(out), 1.0, 1e-12);
    EXPECT_LT(out.z, 0.0);           // goes on through the surface
    EXPECT_NEAR(out.y, 0.0, 1e-15);  // in the plane of incidence
    EXPECT_GE(out.x, 0.0);
    EXPECT_NEAR(k.n_out * out.x, k.n_in * std::sin(a), 1e-12);  // n1 sin t1 = n2 sin t2
  }
  // Beyond the critical angle (41.8 degrees from 1.5 to 1): the mirror direction.
  for (const double degrees : {42.0, 60.0, 89.0}) {
    const double a = degrees * kDegreesToRadians;
    const Vector incident{std::sin(a), 0.0, -std::cos(a)};
    Vector out;
    EXPECT_EQ(Refract(1.5, 1.0, incident, normal, &out), 0) << degrees;
    EXPECT_NEAR(out.x, std::sin(a), 1e-12) << degrees;
    EXPECT_NEAR(out.y, 0.0, 1e-15) << degrees;
    EXPECT_NEAR(out.z, std::cos(a), 1e-12) << degrees;
  }
}

TEST(ReflectedDirectionTest, MirrorsAboutTheNormalAndKeepsAGrazingRay) {
  const Vector normal{0.0, 0.0, 1.0};
  const Vector r = ReflectedDirection(Normalized({1.0, 2.0, -3.0}), normal);
  const Vector expected = Normalized({1.0, 2.0, 3.0});
  EXPECT_NEAR(r.x, expected.x, 1e-15);
  EXPECT_NEAR(r.y, expected.y, 1e-15);
  EXPECT_NEAR(r.z, expected.z, 1e-15);
  const Vector grazing{0.6, 0.8, 0.0};
  EXPECT_EQ(ReflectedDirection(grazing, normal), grazing);
}

// A unit glass sphere, straight through its centre to a white background: the light crosses a
// diameter of 2, so each channel is the surface colour squared.
TEST(TraceRayTest, TransmittedLightIsAbsorbedOverTheDistanceInside) {
  RenderFixture fixture;
  fixture.scene.settings.background = {1.0, 1.0, 1.0};
  Surface glass = Matte({0.5, 0.8, 1.0}, 0.0, 0.0);
  glass.refraction = 1.0;
  glass.refraction_index = 1.5;
  fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, glass);
  fixture.Finish();
  Color color;
  int depth = 0;
  EXPECT_EQ(TraceRay(fixture.trace, {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth), 4.0);
  ExpectColorNear(color, {0.25, 0.64, 1.0});
  EXPECT_EQ(depth, 0);
}

TEST(TraceRayTest, IndexOneTransmitsNothing) {
  RenderFixture fixture;
  fixture.scene.settings.background = {1.0, 1.0, 1.0};
  Surface clear = Matte({1.0, 1.0, 1.0}, 0.0, 0.0);
  clear.refraction = 1.0;
  fixture.AddSphere({0.0, 0.0, 0.0}, 1.0, clear);
  fixture.Finish();
  Color color;
  int depth = 0;
  TraceRay(fixture.trace, {{0.0, 0.0, 5.0}, {0.0, 0.0, -1.0}}, &color, &depth);
  EXPECT_EQ(color, (Color{}));
}

TEST(HazeTest, ShareAtKnownDistances) {
  EXPECT_EQ(HazeShare(0.5, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(HazeShare(0.5, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(HazeShare(0.5, 2.0), 0.75);
  EXPECT_DOUBLE_EQ(HazeShare(0.1, 3.0), 1.0 - 0.9 * 0.9 * 0.9);
  EXPECT_EQ(HazeShare(1.0, 2.0), 1.0);
  EXPECT_EQ(HazeShare(1.5, 2.0), 1.0);  // above 1 acts as 1
  EXPECT_EQ(HazeShare(7.0, 0.5), 1.0);
}

TEST(ShadeTest, HazeBlendsTowardsTheHazeColourWithTheHitDistance) {
  const struct {
    double factor;
    double distance;
    double share;
  } cases[] = {{0.5, 2.0, 0.75}, {0.5, 1.0, 0.5}, {1.0, 2.0, 1.0}, {1.5, 2.0, 1.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << k.factor << " distance " << k.distance);
    RenderFixture fixture;
    fixture.scene.settings.haze_factor = k.factor;
    fixture.scene.settings.haze_color = {0.0, 0.0, 1.0};
    fixture.Finish();
    FlatPoint point(fixture, Matte({1.0, 0.5, 0.0}, 1.0, 0.0));
    point.hit.distance = k.distance;
    const double h = k.share;
    ExpectColorNear(point.Shade(fixture), {(1.0 - h) * 1.0, (1.0 - h) * 0.5, h});
  }
}

// Two mirrors face each other along z. Each level adds its mirror's ambient; the primary ray
// and five reflections are traced, and the sixth reflection is black.
TEST(TraceRayTest, FacingMirrorsEndInBlackAfterTheDepthLimit) {
  RenderFixture fixture;
  fixture.scene.settings.background = {1.0, 1.0, 1.0};
  fixture.AddSphere({0.0, 0.0, -10.0}, 1.0, Mirror(0.1));
  fixture.AddSphere({0.0, 0.0, 10.0}, 1.0, Mirror(0.01));
  fixture.Finish();
  Color color;
  int depth = 0;
  EXPECT_EQ(TraceRay(fixture.trace, {{0.0, 0.0, 0.0}, {0.0, 0.0, -1.0}}, &color, &depth), 9.0);
  ExpectColorNear(color, {0.33, 0.33, 0.33});
  EXPECT_EQ(depth, 0);

  // Without ambient light the tunnel never reaches the white background: black.
  RenderFixture dark;
  dark.scene.settings.background = {1.0, 1.0, 1.0};
  dark.AddSphere({0.0, 0.0, -10.0}, 1.0, Mirror(0.0));
  dark.AddSphere({0.0, 0.0, 10.0}, 1.0, Mirror(0.0));
  dark.Finish();
  TraceRay(dark.trace, {{0.0, 0.0, 0.0}, {0.0, 0.0, -1.0}}, &color, &depth);
  EXPECT_EQ(color, (Color{}));
}

TEST(ShadeTest, FuzzyReflectionDrawsThreeNumbersPerRayAndAveragesThem) {
  RenderFixture fixture;
  fixture.scene.settings.background = {0.2, 0.4, 0.6};
  fixture.Finish();
  Surface s = Mirror(0.0);
  s.reflection_type = kReflectionFuzzy;
  s.reflection_samples = 5;
  s.reflection_radius = 0.5;
  FlatPoint point(fixture, s);
  Rand15 expected = fixture.random;
  expected.Jump(15);
  ExpectColorNear(point.Shade(fixture), {0.2, 0.4, 0.6});  // every ray sees the background
  EXPECT_EQ(fixture.random.state(), expected.state());
}

TEST(ShadeTest, FuzzyReflectionWithoutSamplesIsBlackAndDrawsNothing) {
  for (const int samples : {0, -3}) {
    RenderFixture fixture;
    fixture.scene.settings.background = {0.2, 0.4, 0.6};
    fixture.Finish();
    Surface s = Mirror(0.25);
    s.reflection_type = kReflectionFuzzy;
    s.reflection_samples = samples;
    FlatPoint point(fixture, s);
    const std::uint32_t before = fixture.random.state();
    EXPECT_EQ(point.Shade(fixture), (Color{0.25, 0.25, 0.25})) << samples;
    EXPECT_EQ(fixture.random.state(), before);
  }
}

TEST(ShadeTest, TheDepthCounterIsRestored) {
  RenderFixture fixture;
  fixture.scene.settings.background = {0.2, 0.4, 0.6};
  fixture.Finish();
  Surface s = Mirror(0.0);
  s.refraction = 0.5;
  s.refraction_index = 1.3;
  FlatPoint point(fixture, s);
  for (const int start : {0, 3, 5, 6}) {
    int depth = start;
    Color color;
    Shade(fixture.trace, point.object, point.ray, {0.0, 0.0, 1.0}, {}, &color, &depth, point.hit);
    EXPECT_EQ(depth, start);
  }
}

}  // namespace
}  // namespace veltra
