/*
 * Runs the scene parser's camera, settings, surface and declaration functions on short script
 * texts and compares what they store or throw. Each run makes a fresh ParseFixture, feeds it the
 * text that follows the block's keyword, then calls one parse function on the fixture's context.
 * Results are read back from the scene for camera and settings, and from the context for surfaces
 * and declarations. Successful blocks go through field-by-field comparers, while failing ones sit
 * in tables that pair a text with its message and line. Texts fed together are consumed one block
 * per call, so the number of parse calls must match the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/camera_block.h"
#include "scene/declarations.h"
#include "scene/settings_block.h"
#include "scene/surface_block.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ExpectScriptError;
using testing::ParseFixture;

// One failing input with the error it must raise. The text is an owning std::string because many
// cases are joined from pieces, while the messages are literals that live as long as the program.
struct BlockErrorCase {
  std::string text;  // the block after its keyword
  const char* message;
  int line;
};

// Feeds each case to the given parse function and expects a script error with that message and
// line. The function pointer lets one loop serve all four block parsers. Each case gets its own
// fixture, so neither unread text nor half-filled state from one failure can reach the next.
void ExpectBlockErrors(void (*parse)(ParseContext&), const std::vector<BlockErrorCase>& cases) {
  for (const BlockErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    ParseFixture fixture;
    // Red is 1.5, above the top of the range a surface accepts, so a case can reach that check
    // through "#bright" as well as through plain numbers. Cases that don't use the name are
    // unaffected.
    fixture.context.declarations.Add("bright", {1.5, 1.0, 1.0});
    fixture.Feed(c.text);
    ExpectScriptError([&] { parse(fixture.context); }, c.message, c.line);
  }
}

// Field-by-field checks, so that a failure names the field.
void ExpectCamera(const Camera& actual, const Camera& expected) {
  EXPECT_EQ(actual.position, expected.position);
  EXPECT_EQ(actual.look_at, expected.look_at);
  EXPECT_EQ(actual.up, expected.up);
  // EXPECT_EQ on doubles has no tolerance. The parser must arrive at exactly the expected value,
  // so reordering its arithmetic can fail this check by a single rounding step.
  EXPECT_EQ(actual.half_fov, expected.half_fov);
  EXPECT_EQ(actual.ratio, expected.ratio);
  EXPECT_EQ(actual.aperture, expected.aperture);
  EXPECT_EQ(actual.focal_length, expected.focal_length);
  EXPECT_EQ(actual.samples, expected.samples);
  EXPECT_EQ(actual.projection_type, expected.projection_type);
}

// A field added to RenderSettings has to be added here too, otherwise these tests accept whatever
// the parser puts in it.
void ExpectSettings(const RenderSettings& actual, const RenderSettings& expected) {
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.output_type, expected.output_type);
  EXPECT_EQ(actual.output_name, expected.output_name);
  EXPECT_EQ(actual.jitter, expected.jitter);
  EXPECT_EQ(actual.aa_type, expected.aa_type);
  EXPECT_EQ(actual.aa_distance, expected.aa_distance);
  EXPECT_EQ(actual.background, expected.background);
  EXPECT_EQ(actual.haze_color, expected.haze_color);
  EXPECT_EQ(actual.haze_factor, expected.haze_factor);
}

// Compares the numbers exactly, which works because script text such as 0.1 and the same literal
// in C++ must both give the nearest double.
void ExpectSurface(const Surface& actual, const Surface& expected) {
  EXPECT_EQ(actual.color, expected.color);
  EXPECT_EQ(actual.ambient, expected.ambient);
  EXPECT_EQ(actual.diffuse, expected.diffuse);
  EXPECT_EQ(actual.brilliance, expected.brilliance);
  EXPECT_EQ(actual.specular, expected.specular);
  EXPECT_EQ(actual.roughness, expected.roughness);
  EXPECT_EQ(actual.reflection, expected.reflection);
  EXPECT_EQ(actual.reflection_type, expected.reflection_type);
  EXPECT_EQ(actual.reflection_samples, expected.reflection_samples);
  EXPECT_EQ(actual.reflection_radius, expected.reflection_radius);
  EXPECT_EQ(actual.refraction, expected.refraction);
  EXPECT_EQ(actual.refraction_index, expected.refraction_index);
}

// ---- Camera ---------------------------------------------------------------------------------

TEST(CameraBlock, Defaults) {
  ParseFixture fixture;
  fixture.Feed("{ position <1 2 3> look_at <0 0 0> }");
  ParseCamera(fixture.context);
  // Expected values are spelled out instead of taken from a default Camera, so a changed default
  // shows up here. The half_fov figure is pi/8 radians, half of a 45 degree field of view.
  // Position and look_at have to be given, since a block lacking either is an error.
  ExpectCamera(fixture.scene.camera, {.position = {1, 2, 3},
                                      .look_at = {0, 0, 0},
                                      .up = {0, 0, 1},
                                      .half_fov = 0.39269908169872414,
                                      .ratio = 4.0 / 3.0,
                                      .aperture = 0.0,
                                      .focal_length = 10.0,
                                      .samples = 16,
                                      .projection_type = kProjectionFlat});
}

TEST(CameraBlock, EveryParameter) {
  ParseFixture fixture;
  // Both "samples" and "camera_samples" write the same field, and the later one wins: 4 is read
  // first, then replaced by 1. The block also runs over a line break, which counts as plain white
  // space.
  fixture.Feed(
      "{ position <3 4 0> look_at <0 0 1> up <0 1 0> fov 60 ratio 2 aperture 0.25 samples 4\n"
      "  camera_samples 1 projection_type \"fisheye\" focal_point <0 0 0> }");
  ParseCamera(fixture.context);
  // The script gives the full angle in degrees and the camera keeps half of it in radians: 60
  // degrees becomes 30, which is pi/6. The focal length is the distance from position to focal
  // point, sqrt(3*3 + 4*4) = 5.
  ExpectCamera(fixture.scene.camera, {.position = {3, 4, 0},
                                      .look_at = {0, 0, 1},
                                      .up = {0, 1, 0},
                                      .half_fov = std::acos(-1.0) / 6,
                                      .ratio = 2.0,
                                      .aperture = 0.25,
                                      .focal_length = 5.0,  // from <3 4 0> to the focal point
                                      .samples = 1,
                                      .projection_type = kProjectionFisheye});
}

TEST(CameraBlock, SecondBlockRestoresTheDefaults) {
  ParseFixture fixture;
  // The first block moves the angle, focal length, samples and up vector away from their defaults,
  // and the second names none of them.
  fixture.Feed(
      "{ position <1 0 0> look_at <0 0 0> fov 90 focal_length 3 samples 2 up <0 1 0> }\n"
      "{ position <2 0 0> look_at <0 0 0> }");
  ParseCamera(fixture.context);
  ParseCamera(fixture.context);
  // Fields left out of this initializer take Camera's own member defaults, so a value surviving
  // from the first block, such as samples 2, would fail the comparison.
  ExpectCamera(fixture.scene.camera, {.position = {2, 0, 0}, .look_at = {0, 0, 0}});
}

TEST(CameraBlock, Errors) {
  // A valid position and viewing direction, along +y with length 5, so that the cases using it
  // fail only because of what they append.
  const std::string frame = "position <0 -5 0> look_at <0 0 0>";
  // The extreme vectors work through their squares: 1e-170 squared is 1e-340, which underflows to
  // zero, and a distance of 2e200 squares to infinity. For up <1e-170 1 0> the vector itself has a
  // normal length, but only the 1e-170 part is perpendicular to the view, and that part vanishes
  // when squared. Up <0 0 0> and overlong up vectors share the message for parallel ones. The
  // default up <0 0 1> is enough to reject a view straight along z.
  ExpectBlockErrors(
      ParseCamera,
      {
          {"position <0 0 0>", " Opening bracket '{' expected", 1},
          {"{\n direction <1 0 0> }", " Unkown parameter in camera structure", 2},
          {"{ target <1 0 0> }", " Unkown parameter in camera structure", 1},
          {"{ light_type \"spot\" }", " Unkown parameter in camera structure", 1},
          {"{\n\n camera_samples 0 }", " camera samples must be greater than 0", 3},
          {"{ samples -3 }", " camera samples must be greater than 0", 1},
          {"{ projection_type \"Flat\" }", " invalid camera projection type specified", 1},
          {"{ position <0 0 0>\n position <1 0 0>\n look_at <1 1 1>\n}",
           " error in camera structure declaration", 4},
          {"{ look_at <0 0 0> }", " error in camera structure declaration", 1},
          {"{ position <1 0 0> look_at <0 0 0> look_at <0 0 0> }",
           " error in camera structure declaration", 1},
          {"{ " + frame + "\n focal_length 3 focal_point <0 0 0>\n}",
           " focal lenght OR focal point must be defined", 3},
          {"{ position <1 1 1> look_at <1 1 1> }", " camera look_at must differ from its position",
           1},
          {"{ position <0 0 0> look_at <0 0 5> }",
           " camera up vector must not be parallel to the viewing direction", 1},
          {"{ " + frame + " up <0 -2 0> }",
           " camera up vector must not be parallel to the viewing direction", 1},
          {"{ " + frame + " up <0 0 0> }",
           " camera up vector must not be parallel to the viewing direction", 1},
          // Vectors whose squared length leaves the range of doubles give no unit frame.
          {"{ position <0 0 0> look_at <1e-170 0 0> }",
           " camera look_at too near to or too far from its position", 1},
          {"{ position <-1e200 0 0> look_at <1e200 0 0> }",
           " camera look_at too near to or too far from its position", 1},
          {"{ position <0 0 0> look_at <1e999 0 0> }",
           " camera look_at too near to or too far from its position", 1},
          {"{ " + frame + " up <0 0 1e-170> }",
           " camera up vector must not be parallel to the viewing direction", 1},
          {"{ " + frame + " up <0 0 1e200> }",
           " camera up vector must not be parallel to the viewing direction", 1},
          {"{ " + frame + " up <1e-170 1 0> }",
           " camera up vector must not be parallel to the viewing direction", 1},
          {"{ position <0 0 0> look_at <3 6 0> up <1 2 0> }",
           " camera up vector must not be parallel to the viewing direction", 1},
          {"{ " + frame + " samples 4000000000 }", " integer value out of range", 1},
      });
}

// The other side of the range checks: here the squares still fit in a double. A length of 1e-100
// squares to 1e-200, and 1e150 squares to 1e300, below the limit of about 1.8e308. A stricter
// cut-off in the parser would break these scripts.
TEST(CameraBlock, FramesAtExtremeButUsableScalesAreAccepted) {
  for (const char* text : {"{ position <0 0 0> look_at <1e-100 0 0> up <0 0 1e-100> }",
                           "{ position <0 0 0> look_at <1e150 0 0> up <0 1e150 1e150> }"}) {
    ParseFixture fixture;
    fixture.Feed(text);
    // The text is added to the failure message because both scripts share this line.
    EXPECT_NO_THROW(ParseCamera(fixture.context)) << text;
  }
}

// ---- Settings -------------------------------------------------------------------------------

TEST(SettingsBlock, Defaults) {
  ParseFixture fixture;
  // Output type and name are the two parameters a settings block can't do without, so this is the
  // shortest block that yields the defaults.
  fixture.Feed("{ output_type \"tga\" output_name \"out\" }");
  ParseSettings(fixture.context);
  ExpectSettings(fixture.scene.settings, {.width = 320,
                                          .height = 240,
                                          .output_type = kOutputTga,
                                          .output_name = "out",
                                          .jitter = 0,
                                          .aa_type = kAaNone,
                                          .aa_distance = 64,
                                          .background = {0, 0, 0},
                                          .haze_color = {0, 0, 0},
                                          .haze_factor = 0.0});
}

TEST(SettingsBlock, EveryParameter) {
  ParseFixture fixture;
  // Declared before parsing because a color reference is looked up while the block is read.
  fixture.context.declarations.Add("sky", {0.2, 0.4, 0.8});
  // A background can be given by name and the haze as three plain numbers. The last word,
  // "jpeg_quality", is accepted without a value and changes none of the compared fields.
  fixture.Feed(
      "{ resolution 100 50 output_type \"bmp\" output_name \"pic\" jitter \"yes\" aa_type "
      "\"adaptive\"\n"
      "  aa_distance 10 background #sky haze_color 0.5 0.5 0.5 haze_factor 0.25 jpeg_quality }");
  ParseSettings(fixture.context);
  ExpectSettings(fixture.scene.settings, {.width = 100,
                                          .height = 50,
                                          .output_type = kOutputBmp,
                                          .output_name = "pic",
                                          .jitter = 1,
                                          .aa_type = kAaAdaptive,
                                          .aa_distance = 10,
                                          .background = {0.2, 0.4, 0.8},
                                          .haze_color = {0.5, 0.5, 0.5},
                                          .haze_factor = 0.25});
}

// Checks one field per case through a pointer to member, which covers the choice words and the
// alternative parameter names: "aa_jitter" sets jitter, "antialiasing" sets aa_type and "display"
// sets the resolution.
TEST(SettingsBlock, ChoiceTexts) {
  const struct {
    const char* parameters;
    // Only int members fit this pointer type, so a case for the output name or the haze factor
    // would need a check of its own.
    int RenderSettings::*field;
    int value;
  } cases[] = {
      {"output_type \"ppm\"", &RenderSettings::output_type, kOutputPpm},
      {"output_type \"png\"", &RenderSettings::output_type, kOutputPng},
      {"aa_jitter \"no\"", &RenderSettings::jitter, 0},
      {"antialiasing \"quick\"", &RenderSettings::aa_type, kAaQuick},
      {"aa_type \"none\"", &RenderSettings::aa_type, kAaNone},
      {"display 7 9", &RenderSettings::height, 9},
  };
  for (const auto& c : cases) {
    ParseFixture fixture;
    // A settings block may give output_type only once. The filler type is therefore left out when
    // the case brings its own, or the block would fail as a duplicate.
    const bool sets_type = std::string(c.parameters).find("output_type") != std::string::npos;
    fixture.Feed(std::string("{ output_name \"o\" ") + (sets_type ? "" : "output_type \"ppm\" ") +
                 c.parameters + " }");
    ParseSettings(fixture.context);
    EXPECT_EQ(fixture.scene.settings.*c.field, c.value) << c.parameters;
  }
}

// Choice words are matched with their case, so "TGA" is refused. Because "jpeg_quality" takes no
// value, the 80 after it is read as the next parameter name and rejected.
TEST(SettingsBlock, Errors) {
  // Supplies the required name, so cases can go on to fail on the output type or size. Using it
  // twice makes the duplicate-name case.
  const std::string out = "output_name \"o\" ";
  ExpectBlockErrors(
      ParseSettings,
      {
          {"output_type \"tga\"", " Opening bracket '{' expected", 1},
          {"{ jpeg_quality 80 }", " Unkown parameter in settings structure", 1},
          {"{\n input_name \"x\" }", " Unkown parameter in settings structure", 2},
          {"{ halton }", " Unkown parameter in settings structure", 1},
          {"{ output_type \"gif\" }", " invalid output file type specified", 1},
          {"{ output_type \"TGA\" }", " invalid output file type specified", 1},
          {"{ jitter \"maybe\" }", " jitter must be either 'yes' or 'no'", 1},
          {"{ aa_type \"best\" }", " invalid anti-aliasing type specified", 1},
          {"{ resolution 100 }", " Integer value expected", 1},
          {"{ output_type \"tga\"\n\n}", " error in settings structure declaration", 3},
          {"{ " + out + "}", " error in settings structure declaration", 1},
          {"{ " + out + "output_type \"tga\" output_type \"bmp\" }",
           " error in settings structure declaration", 1},
          {"{ " + out + out + "output_type \"tga\" }", " error in settings structure declaration",
           1},
          {"{ " + out + "output_type \"ppm\" resolution 0 10 }",
           " image width and height must be at least 1", 1},
          {"{ " + out + "output_type \"ppm\" resolution 10 -1\n}",
           " image width and height must be at least 1", 2},
          {"{ " + out + "output_type \"tga\" resolution 65536 1 }",
           " image too large for a TGA file (at most 65535 pixels each way)", 1},
          {"{ " + out + "output_type \"tga\" resolution 1 65536 }",
           " image too large for a TGA file (at most 65535 pixels each way)", 1},
          {"{ " + out + "output_type \"png\" resolution 1000001 1 }",
           " image too large for a PNG file (at most 1000000 pixels each way)", 1},
          {"{ " + out + "output_type \"png\" resolution 1 1000001 }",
           " image too large for a PNG file (at most 1000000 pixels each way)", 1},
          {"{ " + out + "output_type \"ppm\" resolution 2147483647 2147483647 }",
           " image too large (more than 2147483648 bytes of pixels)", 1},
          {"{ " + out + "output_type \"ppm\" resolution 715827883 1 }",
           " image too large (more than 2147483648 bytes of pixels)", 1},
          {"{ " + out + "output_type \"bmp\" resolution 30000 30000 }",
           " image too large (more than 2147483648 bytes of pixels)", 1},
      });
}

// Each size sits at a limit. For TGA, 65535 x 10922 x 3 is 2147319810 bytes, and one more row
// would pass 2147483648. The square PNG of 26754 takes 2147329548 bytes, and the two long PNGs
// touch the per-side limit instead.
TEST(SettingsBlock, LargestImagesThatFit) {
  const struct {
    const char* type;
    int width;
    int height;
  } cases[] = {{"tga", 65535, 10922}, {"ppm", 715827882, 1}, {"bmp", 1, 715827882},
               {"png", 26754, 26754}, {"png", 1000000, 1},   {"png", 1, 1000000}};
  for (const auto& c : cases) {
    ParseFixture fixture;
    fixture.Feed("{ output_name \"o\" output_type \"" + std::string(c.type) + "\" resolution " +
                 std::to_string(c.width) + " " + std::to_string(c.height) + " }");
    ParseSettings(fixture.context);
    EXPECT_EQ(fixture.scene.settings.width, c.width) << c.type;
    // Guards the table itself: a case must really be within the byte limit. The width is widened
    // first because the product of the three factors is built up from it, and in 32 bits a result
    // at the limit itself would not fit.
    EXPECT_LE(std::int64_t{c.width} * c.height * 3, kMaxImageBytes);
  }
}

// ---- Surface ------------------------------------------------------------------------------

TEST(SurfaceBlock, EmptyBlockGivesTheDefaults) {
  ParseFixture fixture;
  // Without this stale value the test could not tell a reset surface from one that was never
  // touched.
  fixture.context.current_surface.ambient = 0.7;  // left over from an earlier block
  fixture.Feed("{}");
  ParseSurface(fixture.context);
  // A surface has no required parameters, so an empty block is valid and must overwrite whatever
  // the context held.
  ExpectSurface(fixture.context.current_surface, {.color = {0, 0, 0},
                                                  .ambient = 0.0,
                                                  .diffuse = 0.0,
                                                  .brilliance = 0.0,
                                                  .specular = 0.0,
                                                  .roughness = 0.0,
                                                  .reflection = 0.0,
                                                  .reflection_type = kReflectionSharp,
                                                  .reflection_samples = 10,
                                                  .reflection_radius = 1.0,
                                                  .refraction = 0.0,
                                                  .refraction_index = 1.0});
  // An empty block still counts as one surface.
  EXPECT_EQ(fixture.context.counts.surface, 1);
  EXPECT_EQ(fixture.console.output(), "");
}

TEST(SurfaceBlock, EveryParameter) {
  ParseFixture fixture;
  // Ambient is given twice on purpose. Unlike position in a camera block, a repeated surface
  // parameter is no error and the later value replaces the earlier one.
  fixture.Feed(
      "{ color 0 1 0.5 ambient 0.1 diffuse 0.2 brilliance 0.3 specular 0.4 roughness 0.5\n"
      "  reflection 0.6 reflection_type \"fuzzy\" reflection_samples 7 reflection_radius 0.7\n"
      "  refraction 0.8 refraction_index 1.0 ambient 0.15 }");
  ParseSurface(fixture.context);
  ExpectSurface(fixture.context.current_surface, {.color = {0, 1, 0.5},
                                                  .ambient = 0.15,  // the last value given
                                                  .diffuse = 0.2,
                                                  .brilliance = 0.3,
                                                  .specular = 0.4,
                                                  .roughness = 0.5,
                                                  .reflection = 0.6,
                                                  .reflection_type = kReflectionFuzzy,
                                                  .reflection_samples = 7,
                                                  .reflection_radius = 0.7,
                                                  .refraction = 0.8,
                                                  .refraction_index = 1.0});
  EXPECT_EQ(fixture.console.output(), "");  // 1.0 is accepted silently
}

// A low index is a warning, not an error: the value is raised to 1.0 and parsing goes on, which
// the diffuse value after it proves. The text goes to the console's normal output.
TEST(SurfaceBlock, RefractionIndexBelowOneWarnsAndBecomesOne) {
  ParseFixture fixture;
  fixture.Feed("{ refraction_index 0.5 diffuse 1 }");
  ParseSurface(fixture.context);
  EXPECT_EQ(fixture.context.current_surface.refraction_index, 1.0);
  EXPECT_EQ(fixture.context.current_surface.diffuse, 1.0);
  EXPECT_EQ(fixture.console.output(), " indice of refraction cannot be lower than 1.0");
}

TEST(SurfaceBlock, NextObjectGetsAFreshCopy) {
  ParseFixture fixture;
  Surface old;
  // Stands for a surface shared by earlier objects. Parsing a new block must drop this pointer,
  // since keeping it would tie later objects to the old values.
  fixture.context.shared_surface = &old;
  fixture.Feed("{ ambient 1 }");
  ParseSurface(fixture.context);
  EXPECT_EQ(fixture.context.shared_surface, nullptr);
}

// Color components must lie between 0 and 1, and the check applies to the resolved value, so a
// declared color is refused here just like typed numbers.
TEST(SurfaceBlock, Errors) {
  ExpectBlockErrors(
      ParseSurface,
      {
          {"color 1 1 1", " Opening bracket '{' expected", 1},
          {"{ color 1.01 0 0 }", " invalid color component(s)", 1},
          {"{\n color 0 -0.01 0 }", " invalid color component(s)", 2},
          {"{ color #bright }", " invalid color component(s)", 1},
          {"{ reflection_type \"soft\" }", " invalid reflection type specified", 1},
          {"{ radius 1 }", " Unkown parameter in surface structure", 1},
          {"{ ambient 0.1\n\n", " Unkown parameter in surface structure", 3},  // end of file
      });
}

// ---- Declarations ---------------------------------------------------------------------------

TEST(Declarations, NamedColourResolvesToItsLatestValue) {
  ParseFixture fixture;
  // Three declarations in a row, each read by one ParseDeclaration call. The keyword "declare" is
  // absent because the parser starts after it.
  fixture.Feed("\"red\" color 1 0 0 \"red\" color 0.5 0 0 \"hot\" color 2 2 2");
  ParseDeclaration(fixture.context);
  // Looked up between the calls, so that the first value is seen before the second declaration of
  // the same name replaces it.
  EXPECT_EQ(fixture.context.declarations.Find("red")->color, (Color{1, 0, 0}));
  ParseDeclaration(fixture.context);
  ParseDeclaration(fixture.context);  // no range check here
  EXPECT_EQ(fixture.context.declarations.Find("red")->color, (Color{0.5, 0, 0}));
  EXPECT_EQ(fixture.context.declarations.Find("hot")->color, (Color{2, 2, 2}));
  // Names are case-sensitive, and an unknown one gives a null pointer.
  EXPECT_EQ(fixture.context.declarations.Find("Red"), nullptr);
}

// Pins the accepted side of the length limit. The error table below holds the 68-character name
// that is refused.
TEST(Declarations, NameOf67CharactersIsTheLongest) {
  ParseFixture fixture;
  const std::string longest(67, 'n');
  fixture.Feed("\"" + longest + "\" color 0 0 0");
  ParseDeclaration(fixture.context);
  EXPECT_NE(fixture.context.declarations.Find(longest), nullptr);
}

TEST(Declarations, Errors) {
  ExpectBlockErrors(ParseDeclaration,
                    {
                        {"sky color 1 1 1", " string expected", 1},
                        {"\"sky\" colour 1 1 1", " Unkown element in declaration", 1},
                        {"\"sky\"\n color 1 1 #bright", " Decimal value expected", 2},
                        {"\"" + std::string(68, 'n') + "\" color 0 0 0",
                         " declared name longer than 67 characters", 1},
                    });
}

}  // namespace
}  // namespace veltra
