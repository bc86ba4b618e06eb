// Rendering on several threads gives the bytes of one thread, for the example gallery and for
// scenes that draw random numbers in every way the samplers and the camera can.
#include "app/band_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/random_plan.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ExampleNames;
using testing::RenderSmallExample;
using testing::RunCommand;
using testing::TempDir;

// The example name's image rendered small with these options.
std::string RenderExample(const std::string& name, const std::string& options) {
  TempDir dir;
  std::string output;
  EXPECT_EQ(RenderSmallExample(dir, name, options, &output), 0) << output;
  return dir.Exists(name + ".ppm") ? dir.Read(name + ".ppm") : std::string();
}

class ThreadedExample : public ::testing::TestWithParam<std::string> {};

TEST_P(ThreadedExample, SameBytesOnAnyNumberOfThreads) {
  const std::string one = RenderExample(GetParam(), "-j 1");
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(RenderExample(GetParam(), "-j 2"), one);
  EXPECT_EQ(RenderExample(GetParam(), "-j 7"), one);
}

TEST_P(ThreadedExample, RowStreamsGiveTheSameBytesOnAnyNumberOfThreads) {
  const std::string one = RenderExample(GetParam(), "-j 1 --streams rows");
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(RenderExample(GetParam(), "-j 3 --streams rows"), one);
  EXPECT_EQ(RenderExample(GetParam(), "-j 7 --streams rows"), one);
}

INSTANTIATE_TEST_SUITE_P(Gallery, ThreadedExample, ::testing::ValuesIn(ExampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// A small scene whose settings and camera add the given words; odd sizes so that bands end
// part way.
std::string Scene(const std::string& settings, const std::string& camera) {
  return "camera { position <0 -6 2> look_at <0 0 0.5> " + camera +
         " }\n"
         "settings { resolution 37 29 output_type \"ppm\" output_name \"out\" " +
         settings +
         " }\n"
         "light { position <-4 -6 8> color 1 1 1 attenuation_type \"none\" }\n"
         "surface { color 0.8 0.8 0.8 ambient 0.1 diffuse 0.7 reflection 0.3 }\n"
         "plane { normal <0 0 1> distance 0 }\n"
         "surface { color 0.9 0.3 0.2 ambient 0.1 diffuse 0.7 specular 0.6 roughness 30 }\n"
         "sphere { center <-0.8 0 0.8> radius 0.8 }\n"
         "sphere { center <1 0.5 0.6> radius 0.6 }\n";
}

std::string RenderScene(const std::string& script, const std::string& options,
                        std::string* errors = nullptr) {
  TempDir dir;
  dir.Write("scene.vtr", script);
  std::string output;
  EXPECT_EQ(
      RunCommand(dir.path(), std::string("'") + VELTRA_BINARY + "' --batch " + options, &output), 0)
      << output;
  if (errors != nullptr) *errors = output;
  return dir.Exists("out.ppm") ? dir.Read("out.ppm") : std::string();
}

struct DrawCase {
  const char* name;
  std::string script;
};

TEST(ThreadedRender, JitterAndLensDrawsStartEachBandWhereOneStreamWould) {
  const DrawCase cases[] = {
      {"plain with jitter", Scene("jitter \"yes\"", "")},
      {"quick with jitter", Scene("antialiasing \"quick\" jitter \"yes\"", "")},
      {"plain with a lens", Scene("", "aperture 0.2 focal_length 6 samples 3")},
      {"quick, jitter and a lens",
       Scene("antialiasing \"quick\" jitter \"yes\"", "aperture 0.2 focal_length 6 samples 2")},
      {"adaptive without draws", Scene("antialiasing \"adaptive\" aa_distance 8", "")},
      {"jitter and a fuzzy surface that does not reflect",
       Scene("jitter \"yes\"", "") +
           "surface { color 1 1 1 ambient 0.5 reflection_type \"fuzzy\" }\n"
           "sphere { center <0 -1 1.5> radius 0.3 }\n"},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string one = RenderScene(c.script, "-j 1");
    ASSERT_FALSE(one.empty());
    for (const char* threads : {"-j 2", "-j 5", "-j 16"}) {
      std::string errors;
      EXPECT_EQ(RenderScene(c.script, threads, &errors), one) << threads;
      // These draws are fixed in number, so the render keeps its threads.
      EXPECT_EQ(errors.find("renders on one thread"), std::string::npos)
          << threads << ": " << errors;
    }
  }
}

TEST(ThreadedRender, HitDependentDrawsFallBackToOneThreadWithANote) {
  const DrawCase cases[] = {
      {"adaptive with jitter", Scene("antialiasing \"adaptive\" jitter \"yes\"", "")},
      // The fuzzy surface is the last one declared, behind objects of other surfaces.
      {"a fuzzy surface that reflects",
       Scene("", "") + "surface { color 1 1 1 ambient 0.2 reflection 0.6 reflection_type \"fuzzy\" "
                       "reflection_samples 3 }\nsphere { center <0 -1 1.5> radius 0.3 }\n"},
      {"a smooth shadow", Scene("", "") +
                              "light { position <3 -5 6> color 0.5 0.5 0.5 shadow_type \"smooth\" "
                              "radius 0.5 samples 4 }\n"},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string one = RenderScene(c.script, "-j 1");
    ASSERT_FALSE(one.empty());
    std::string errors;
    EXPECT_EQ(RenderScene(c.script, "-j 4", &errors), one);
    EXPECT_NE(errors.find("renders on one thread"), std::string::npos) << errors;
    RenderScene(c.script, "-j 4 --streams rows", &errors);
    EXPECT_EQ(errors.find("renders on one thread"), std::string::npos) << errors;
  }
}

TEST(RandomPlan, CountsTheDrawsBeforeABand) {
  RenderSettings settings;
  settings.width = 10;
  const RandomPlan fixed{RandomUse::kFixedPerSample, 6};
  EXPECT_EQ(DrawsBeforeRow(fixed, settings, 0), 0u);
  EXPECT_EQ(DrawsBeforeRow(fixed, settings, 3), 3u * 10u * 6u);
  settings.aa_type = kAaQuick;  // width + 1 samples a row, and the row above comes first
  EXPECT_EQ(DrawsBeforeRow(fixed, settings, 3), 3u * 11u * 6u);
  EXPECT_EQ(DrawsBeforeRow(RandomPlan{}, settings, 3), 0u);
}

TEST(BandRows, OneRowWhereABandsStartCostsNothingAndShrinkingBandsOtherwise) {
  RenderSettings settings;
  settings.height = 960;
  for (const bool row_streams : {true, false}) {
    const BandRows rows = BandRowsFor(settings, 15, row_streams);  // the plain sampler
    EXPECT_EQ(rows.most, 1);
    EXPECT_EQ(rows.least, 1);
  }
  settings.aa_type = kAaQuick;
  EXPECT_EQ(BandRowsFor(settings, 15, true).most, 1);
  const BandRows quick = BandRowsFor(settings, 15, false);
  EXPECT_EQ(quick.most, 16);
  EXPECT_EQ(quick.least, 4);
  EXPECT_EQ(BandRowsFor(settings, 1, false).most, 32);
  // The most while many rows are left per thread, fewer towards the end, never past the image.
  EXPECT_EQ(RowsOfBandAt(quick, 0, 960, 15), 16);
  EXPECT_EQ(RowsOfBandAt(quick, 960 - 15 * 10, 960, 15), 10);
  EXPECT_EQ(RowsOfBandAt(quick, 950, 960, 15), 4);
  EXPECT_EQ(RowsOfBandAt(quick, 958, 960, 15), 2);
  settings.height = 3;
  EXPECT_EQ(BandRowsFor(settings, 8, false).most, 1);
}

// Threads start while their sampler buffers together take no more than the image, or than the
// floor for smaller images, and always one.
TEST(ThreadsWithinMemory, PerThreadBuffersNeverOutgrowTheImage) {
  struct Case {
    int aa_type;
    int width;
    int height;
    int threads;
    int expected;
  };
  const Case cases[] = {
      {kAaNone, 240, 320, 15, 15},  // small images: the floor allows every thread
      {kAaQuick, 4, 3, 8, 8},
      {kAaNone, 10000000, 4, 8, 4},  // rows of 30 MB beside an image of 120 MB
      {kAaNone, 10000000, 20, 8, 8},
      {kAaQuick, 10000000, 4, 8, 1},  // three rows of 30 MB each
      {kAaQuick, 10000000, 10, 8, 3},
      {kAaAdaptive, 10000000, 9, 8, 1},  // a row and a cache of 4 bytes per quarter pixel
      {kAaAdaptive, 10000000, 58, 15, 9},
      {kAaQuick, 715827882, 1, 8, 1},
      {kAaNone, 3000000, 1, 8, 7},      // 9 MB rows within the 64 MB floor
      {kAaQuick, 2147483647, 1, 8, 1},  // rows the sampler refuses
      {kAaNone, 1000, 1000, 0, 1},
  };
  for (const Case& c : cases) {
    RenderSettings settings;
    settings.aa_type = c.aa_type;
    settings.width = c.width;
    settings.height = c.height;
    EXPECT_EQ(ThreadsWithinMemory(c.threads, settings), c.expected)
        << c.aa_type << " " << c.width << " x " << c.height << " on " << c.threads;
  }
}

}  // namespace
}  // namespace veltra
