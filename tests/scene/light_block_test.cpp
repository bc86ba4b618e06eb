/*
 * Checks how ParseLight turns the text of one light block into a Light. A test feeds the block to
 * a ParseFixture, without the "light" keyword, and calls ParseLight, which puts the new light at
 * the head of scene.lists.lights and raises counts.light. Bad values are reported where they are
 * read, while the target and the required parameters are checked at the closing brace. A refused
 * block throws a ScriptError and leaves the list and the count as they were.
 */
#include "scene/light_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/light.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ExpectScriptError;
using testing::ParseFixture;

// Parses one light block (the text after the "light" keyword) and returns the newest light.
const Light& ParseOne(ParseFixture& fixture, const std::string& text) {
  fixture.Feed(text);
  ParseLight(fixture.context);
  // The list links SceneObject nodes, and its head is the light just parsed, so the cast is valid.
  // The reference points into the fixture's scene and must not outlive the fixture. A refused
  // block throws before this line is reached.
  return static_cast<const Light&>(*fixture.scene.lists.lights);
}

TEST(LightBlockTest, PositionAndColourAloneGiveTheDefaults) {
  ParseFixture fixture;
  const Light& light = ParseOne(fixture, "{ position <1 2 3> color 2 2 2 }");
  EXPECT_EQ(light.kind, KIND_LIGHT);
  EXPECT_EQ(light.position, (Vector{1.0, 2.0, 3.0}));
  EXPECT_EQ(light.color, (Color{2.0, 2.0, 2.0}));  // brighter than 1 is allowed
  EXPECT_EQ(light.light_type, kLightPoint);
  EXPECT_EQ(light.shadow_type, kShadowSharp);
  EXPECT_EQ(light.attenuation_type, kAttenuationSquare);
  // The light stores cosines of half the cone angles, so these defaults match a min_angle of 10
  // and a max_angle of 30 degrees.
  EXPECT_DOUBLE_EQ(light.cos_min_angle, 0.9961946980917455);  // cos 5 degrees
  EXPECT_DOUBLE_EQ(light.cos_max_angle, 0.9659258262890683);  // cos 15 degrees
  EXPECT_EQ(light.direction, (Vector{}));                     // no target: no direction
  EXPECT_EQ(fixture.context.counts.light, 1);
  EXPECT_EQ(fixture.scene.lists.objects, nullptr);  // the object list is not touched
  EXPECT_EQ(fixture.scene.lists.object_count, 0);
}

TEST(LightBlockTest, ReadsEveryParameter) {
  ParseFixture fixture;
  const Light& light =
      ParseOne(fixture,
               "{\n position <0 0 10>\n target <0 3 6>\n color 0.5 0.25 1\n"
               " light_type \"spot\" shadow_type \"smooth\" attenuation_type \"d\"\n"
               " light_samples 8 radius 0.5 min_angle 20 max_angle 40\n}");
  EXPECT_EQ(light.light_type, kLightSpot);
  EXPECT_EQ(light.shadow_type, kShadowSmooth);
  EXPECT_EQ(light.attenuation_type, kAttenuationLinear);
  EXPECT_EQ(light.samples, 8);
  EXPECT_EQ(light.radius, 0.5);
  EXPECT_EQ(light.color, (Color{0.5, 0.25, 1.0}));
  // min_angle 20 and max_angle 40 are full cone angles and are halved before the cosine is taken.
  // The comparisons allow for the last bits of rounding in the cosine and in the normalized
  // direction.
  EXPECT_DOUBLE_EQ(light.cos_min_angle, 0.984807753012208);   // cos 10 degrees
  EXPECT_DOUBLE_EQ(light.cos_max_angle, 0.9396926207859084);  // cos 20 degrees
  // Unit vector from the position towards the target: (0, 3, -4) / 5.
  EXPECT_DOUBLE_EQ(light.direction.x, 0.0);
  EXPECT_DOUBLE_EQ(light.direction.y, 0.6);
  EXPECT_DOUBLE_EQ(light.direction.z, -0.8);
}

// The samples keyword sets the same field as light_samples. The type parameters may be repeated
// and the last one counts, whereas a second position or color makes the block fail.
TEST(LightBlockTest, KeywordVariantsAndLastValueWins) {
  ParseFixture fixture;
  const Light& light =
      ParseOne(fixture,
               "{ position <0 0 1> color 1 1 1 samples 3 attenuation_type \"d2\""
               " attenuation_type \"none\" shadow_type \"smooth\" shadow_type \"sharp\" }");
  EXPECT_EQ(light.samples, 3);
  EXPECT_EQ(light.attenuation_type, kAttenuationNone);
  EXPECT_EQ(light.shadow_type, kShadowSharp);
}

TEST(LightBlockTest, DeclaredColoursAreCheckedLikeWrittenOnes) {
  ParseFixture fixture;
  // Every component must be greater than 0, with no upper limit at 1. A declaration may hold a
  // zero, as no_blue does, and the check comes when a light uses it.
  fixture.context.declarations.Add("bright", {2.0, 1.5, 1.0});
  fixture.context.declarations.Add("no_blue", {1.0, 1.0, 0.0});
  EXPECT_EQ(ParseOne(fixture, "{ position <0 0 1> color #bright }").color, (Color{2.0, 1.5, 1.0}));
  fixture.Feed("{ position <0 0 1>\n color #no_blue }");
  ExpectScriptError([&] { ParseLight(fixture.context); }, " invalid color component(s)", 2);
}

TEST(LightBlockTest, LightsGoOnTheListNewestFirst) {
  ParseFixture fixture;
  for (int i = 1; i <= 3; ++i) {
    // The x coordinate marks each light with its turn, so that the order can be read back from the
    // list.
    fixture.Feed("{ position <" + std::to_string(i) + " 0 0> color 1 1 1 }");
    ParseLight(fixture.context);
  }
  std::vector<double> order;
  for (const SceneObject* light = fixture.scene.lists.lights; light != nullptr;
       light = light->next) {
    // The light list holds Light objects only, which makes the cast from the common base valid.
    order.push_back(static_cast<const Light*>(light)->position.x);
  }
  EXPECT_EQ(order, (std::vector<double>{3.0, 2.0, 1.0}));
  EXPECT_EQ(fixture.context.counts.light, 3);
}

TEST(LightBlockTest, AcceptedEdgeCases) {
  // Each script sits close to a rejected one: the repeated samples are refused once the shadow is
  // smooth, and a spot light without a target is refused. Even a min_angle of 30 above a max_angle
  // of 10 passes.
  const char* scripts[] = {
      // Samples given twice matter only for smooth shadows.
      "{ position <0 0 1> color 1 1 1 samples 2 samples 3 }",
      // A point light needs no target.
      "{ position <0 0 1> color 1 1 1 light_type \"point\" }",
      // Coinciding cones are not compared.
      "{ position <0 0 1> target <0 0 0> color 1 1 1 light_type \"spot\" min_angle 30 max_angle 10 "
      "}",
      "{ position <0 0 1> color 1 1 1 light_samples 1 radius 0.001 shadow_type \"smooth\" }",
  };
  for (const char* script : scripts) {
    ParseFixture fixture;
    fixture.Feed(script);
    EXPECT_NO_THROW(ParseLight(fixture.context)) << script;
    // Not throwing is not enough; the light must also have reached the list.
    EXPECT_NE(fixture.scene.lists.lights, nullptr) << script;
  }
}

// One refused block, with the message and the line the error must carry.
struct RejectedBlock {
  const char* script;
  const char* message;
  int line;
};

TEST(LightBlockTest, RejectedBlocksSayWhyAndWhere) {
  const char* missing = " Error in light structure - missing parameters";
  // A value error stops the block at once, so "{ radius 0 }" complains about the radius and not
  // about the absent position. At the closing brace the target check comes first: a target equal
  // to the position is reported even when the colour is absent too. A repeated position or color
  // gets the same message as a missing one, and a smooth shadow needs both samples and radius,
  // each given once. The line of these late errors is that of the closing brace.
  const RejectedBlock cases[] = {
      {"position <0 0 1> }", " Opening bracket '{' expected", 1},
      {"{ position <0 0 1>\n color 1 0.5 0 }", " invalid color component(s)", 2},
      {"{ color -1 1 1 }", " invalid color component(s)", 1},
      {"{ position <0 0 1> color 1 1 1\n samples 0 }",
       " smooth light samples must be greater than 0", 2},
      {"{ light_samples -2 }", " smooth light samples must be greater than 0", 1},
      {"{ radius 0 }", " smooth light radius must be greater than 0", 1},
      {"{ radius -0.5 }", " smooth light radius must be greater than 0", 1},
      {"{ light_type \"Spot\" }", " invalid light type specified", 1},
      {"{ shadow_type \"soft\" }", " invalid shadow type specified", 1},
      {"{ attenuation_type \"d3\" }", " invalid light attenuation type specified", 1},
      {"{ direction <0 0 1> }", " Unkown parameter in light structure", 1},
      {"{ look_at <0 0 1> }", " Unkown parameter in light structure", 1},
      {"{ fov 30 }", " Unkown parameter in light structure", 1},
      {"{ position <0 0 1> color 1 1 1", " Unkown parameter in light structure", 1},
      // The checks at the closing brace, in their order.
      {"{ position <1 2 3> target <1 2 3> color 1 1 1\n}",
       " Error in light structure - invalid target", 2},
      {"{ position <1 2 3> target <1 2 3>\n}", " Error in light structure - invalid target", 2},
      {"{ position <1 2 3>\n}", missing, 2},
      {"{ color 1 1 1 }", missing, 1},
      {"{ position <0 0 1> position <0 0 2> color 1 1 1 }", missing, 1},
      {"{ position <0 0 1> color 1 1 1 color 1 1 1 }", missing, 1},
      {"{ position <0 0 1> color 1 1 1 shadow_type \"smooth\" samples 4\n}", missing, 2},
      {"{ position <0 0 1> color 1 1 1 shadow_type \"smooth\" radius 1 }", missing, 1},
      {"{ position <0 0 1> color 1 1 1 shadow_type \"smooth\" radius 1 samples 2 samples 2 }",
       missing, 1},
      {"{ position <0 0 1> color 1 1 1 light_type \"spot\"\n\n}", missing, 3},
  };
  for (const RejectedBlock& c : cases) {
    SCOPED_TRACE(c.script);
    ParseFixture fixture;
    fixture.Feed(c.script);
    ExpectScriptError([&] { ParseLight(fixture.context); }, c.message, c.line);
    // The scene stays untouched by a refused block, even when the fault shows only at the closing
    // brace.
    EXPECT_EQ(fixture.scene.lists.lights, nullptr);
    EXPECT_EQ(fixture.context.counts.light, 0);
  }
}

}  // namespace
}  // namespace veltra
