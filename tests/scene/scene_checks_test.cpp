/*
 * Checks the warnings a scene load gives about scripts that parse but would give a black or
 * stretched picture. Each test joins one-line script pieces into a script, and Load runs it
 * through LoadScene under a chosen WarningMode in a fixture of its own, so no state passes between
 * loads. The tests then compare the exit status and the captured console text, including the
 * reported line and column.
 */
#include "scene/scene_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/loader.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ParseFixture;

const std::string kCamera = "camera { position <0 -5 0> look_at <0 0 0> }\n";
const std::string kSettings = "settings { output_type \"ppm\" output_name \"out\" }\n";
// Diffuse without ambient: lit by kLight it draws no warning, but on its own it leaves the scene
// black.
const std::string kLit = "surface { color 1 1 1 diffuse 1 }\n";
const std::string kLight = "light { position <0 -5 5> color 1 1 1 }\n";

struct WarnedLoad {
  int status = 0;
  std::string output;
  std::string errors;
};

WarnedLoad Load(const std::string& script, WarningMode mode) {
  ParseFixture fixture;
  fixture.files.Add("s.vtr", script);
  fixture.context.diagnostics.warnings = mode;
  WarnedLoad load;
  // A load that stops is turned into a status too, so the console text written before the stop can
  // still be compared.
  try {
    load.status = LoadScene(fixture.context, "s.vtr");
  } catch (const FatalError& error) {
    load.status = error.exit_status();
  }
  load.output = fixture.console.output();
  load.errors = fixture.console.errors();
  return load;
}

// Warnings change neither the load nor what it prints on standard output.
TEST(LoadWarnings, EachTrapWarnsAtItsPlace) {
  const struct {
    const char* what;
    std::string script;
    std::string errors;
  } cases[] = {
      {"a surface nothing lights", kCamera + kSettings + kLight + "surface { color 1 0 0 }\n",
       "s.vtr:4:1: warning: this surface is black: ambient, diffuse, specular, reflection and "
       "refraction are all 0 (try 'ambient 0.1 diffuse 0.7')\nsurface { color 1 0 0 }\n^\n"},
      {"a mirror is lit", kCamera + kSettings + kLight + "surface { reflection 1 }\n", ""},
      {"a glass is lit", kCamera + kSettings + kLight + "surface { refraction 0.9 }\n", ""},
      {"a negative diffuse term is off", kCamera + kSettings + kLight + "surface { diffuse -1 }\n",
       "s.vtr:4:1: warning: this surface is black: ambient, diffuse, specular, reflection and "
       "refraction are all 0 (try 'ambient 0.1 diffuse 0.7')\nsurface { diffuse -1 }\n^\n"},
      {"a stretched picture",
       kCamera + "settings { resolution 100 100 output_type \"ppm\" output_name \"out\" }\n" +
           kLit + kLight,
       "s.vtr:1:1: warning: camera ratio 1.333 differs from the image's width / height 100 / 100 "
       "= 1: the picture is stretched\n" +
           kCamera + "^\n"},
      {"a ratio within 1% of the image's",
       "camera { position <0 -5 0> look_at <0 0 0> ratio 1.0099 }\n"
       "settings { resolution 100 100 output_type \"ppm\" output_name \"out\" }\n" +
           kLit + kLight,
       ""},
      {"a ratio just beyond 1%",
       "camera { position <0 -5 0> look_at <0 0 0> ratio 0.9899 }\n"
       "settings { resolution 100 100 output_type \"ppm\" output_name \"out\" }\n" +
           kLit + kLight,
       "s.vtr:1:1: warning: camera ratio 0.9899 differs from the image's width / height 100 / 100 "
       "= 1: the picture is stretched\n"
       "camera { position <0 -5 0> look_at <0 0 0> ratio 0.9899 }\n^\n"},
      {"no light and no ambient term", kCamera + kSettings + kLit,
       "s.vtr: warning: the scene has no light and no surface with an ambient term: the picture "
       "is black\n"},
      {"no light but an ambient term", kCamera + kSettings + "surface { ambient 0.5 }\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WarnedLoad shown = Load(c.script, WarningMode::kShow);
    const WarnedLoad silent = Load(c.script, WarningMode::kNone);
    EXPECT_EQ(shown.status, 0);
    // The whole error text is compared, so an empty expectation proves that no check spoke. For
    // the ratio, 1.0099 is 0.99% away from 1 and stays silent, while 0.9899 is 1.01% away and
    // warns.
    EXPECT_EQ(shown.errors, c.errors);
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.errors, "");
    EXPECT_EQ(shown.output, silent.output);
  }
}

TEST(LoadWarnings, WarningsAsErrorsStopTheLoad) {
  const WarnedLoad load = Load(kCamera + kSettings + kLight + "surface { }\n", WarningMode::kError);
  EXPECT_EQ(load.status, kExitScriptError);
  EXPECT_EQ(load.errors,
            "s.vtr:4:1: error: this surface is black: ambient, diffuse, specular, reflection and "
            "refraction are all 0 (try 'ambient 0.1 diffuse 0.7')\nsurface { }\n^\n");
  // The mode alone must not fail a load: a scene without warnings still ends with status 0.
  const WarnedLoad clean = Load(kCamera + kSettings + kLight + kLit, WarningMode::kError);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.errors, "");
}

TEST(LoadWarnings, ManyWarningsAreCountedButFewShown) {
  std::string script = kCamera + kSettings + kLight;
  // The light in the script keeps the no-light warning out of the count, leaving one warning for
  // each black surface.
  for (int i = 0; i < 3 * kMostShownWarnings; ++i) script += "surface { }\n";
  const WarnedLoad load = Load(script, WarningMode::kShow);
  EXPECT_EQ(load.status, 0);
  std::size_t warnings = 0;
  // Searching on from at + 1 steps past the match just counted.
  for (std::size_t at = load.errors.find(": warning: "); at != std::string::npos;
       at = load.errors.find(": warning: ", at + 1)) {
    ++warnings;
  }
  // The extra one is the closing summary, which carries the same marker. With a limit of 20, 60
  // surfaces give 20 shown warnings and a summary of the other 40, so 21 matches; the literal 40
  // below must change along with the limit.
  EXPECT_EQ(warnings, static_cast<std::size_t>(kMostShownWarnings) + 1);
  EXPECT_TRUE(load.errors.ends_with("s.vtr: warning: 40 more warnings not shown\n")) << load.errors;
}

}  // namespace
}  // namespace veltra
