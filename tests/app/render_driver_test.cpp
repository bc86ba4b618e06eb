#include "app/render_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/pipeline.h"
#include "app/progress.h"
#include "core/fatal.h"
#include "hierarchy/hierarchy.h"
#include "scene/loader.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ParseFixture;
using testing::Repeat;
using testing::TempDir;

// Keeps the last colour drawn at each pixel and counts the calls.
class CountingSurface final : public DrawingSurface {
 public:
  void SetPixel(int x, int y, std::uint32_t rgb) override {
    pixels[{x, y}] = rgb;
    ++calls;
  }
  std::map<std::pair<int, int>, std::uint32_t> pixels;
  int calls = 0;
};

// A small scene: a lit sphere on a floor.
std::string SceneScript(const std::string& antialiasing) {
  return "camera { position <0 -5 1> look_at <0 0 1> }\n"
         "settings { resolution 8 6 output_type \"ppm\" output_name \"out\" background 0.2 0.3 0.4 "
         "antialiasing \"" +
         antialiasing +
         "\" }\n"
         "light { position <-3 -4 5> color 1 1 1 }\n"
         "surface { color 1 0.5 0.2 ambient 0.2 diffuse 0.7 }\n"
         "sphere { center <0 0 1> radius 1 }\n"
         "plane { normal <0 0 1> distance 0 }\n";
}

// Loads SceneScript(antialiasing) into the fixture, its image going to output_name.
void LoadSceneScript(ParseFixture& fixture, const std::string& antialiasing,
                     const std::string& output_name) {
  fixture.files.Add("scene.vtr", SceneScript(antialiasing));
  ASSERT_EQ(LoadScene(fixture.context, "scene.vtr"), 0);
  ASSERT_NE(fixture.scene.lists.lights, nullptr);
  fixture.scene.settings.output_name = output_name;
}

// Builds the fixture's scene as the pipeline does and renders it on every usable core.
int BuildAndRender(ParseFixture& fixture, CountingSurface& window, CountingSurface& image) {
  const int threads = UsableCoreCount();
  const SceneBuild build(fixture.scene, kDefaultGroupSize, threads);
  PipelineHooks hooks;
  hooks.window_surface = &window;
  hooks.image_surface = &image;
  return RenderImage(fixture.scene, build.view(), fixture.console, hooks,
                     RenderOptions{.threads = threads})
      .status;
}

TEST(RenderImage, DrawsEveryPixelOnBothSurfacesAndFreesBothLists) {
  TempDir dir;
  for (const char* antialiasing : {"none", "quick", "adaptive"}) {
    SCOPED_TRACE(antialiasing);
    ParseFixture fixture;
    ASSERT_NO_FATAL_FAILURE(LoadSceneScript(fixture, antialiasing, dir.path() + "/out"));

    CountingSurface window;
    CountingSurface image;
    EXPECT_EQ(BuildAndRender(fixture, window, image), kExitOk);
    EXPECT_EQ(fixture.scene.lists.objects, nullptr);
    EXPECT_EQ(fixture.scene.lists.lights, nullptr);
    EXPECT_EQ(window.calls, 8 * 6);
    EXPECT_EQ(image.calls, 8 * 6);
    EXPECT_EQ(window.pixels.size(), 8u * 6);
    EXPECT_EQ(window.pixels, image.pixels);
    // The sphere in the middle is lit and shows against the background in the corners.
    EXPECT_NE(window.pixels[std::make_pair(4, 3)], window.pixels[std::make_pair(0, 0)]);

    // The output is closed: the whole image is in its file. The progress scale follows the
    // output's line; with 6 rows every row gets a mark.
    ASSERT_TRUE(dir.Exists("out.ppm"));
    EXPECT_EQ(dir.Read("out.ppm").size(), std::string("P6\n8 6\n255\n").size() + 8 * 6 * 3);
    const std::string& text = fixture.console.output();
    const std::string expected_tail = " Rendering to: " + dir.path() + "/out.ppm\n\n 0%" +
                                      std::string(60, '-') + "100%\n " + Repeat(kProgressMark, 6);
    ASSERT_GE(text.size(), expected_tail.size());
    EXPECT_EQ(text.substr(text.size() - expected_tail.size()), expected_tail);
  }
}

TEST(RenderImage, OutputThatCannotBeCreatedStillRendersAndReportsStatusThree) {
  ParseFixture fixture;
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(LoadSceneScript(fixture, "quick", dir.path() + "/missing/out"));
  CountingSurface window;
  CountingSurface image;
  EXPECT_EQ(BuildAndRender(fixture, window, image), kExitOutputFailed);
  EXPECT_EQ(window.calls, 8 * 6);
  EXPECT_EQ(image.calls, 8 * 6);
  EXPECT_EQ(fixture.scene.lists.objects, nullptr);
  EXPECT_EQ(fixture.scene.lists.lights, nullptr);
  EXPECT_FALSE(dir.Exists("missing"));
}

// Samplers that cannot have their buffers make the render fail alike on one thread and on
// several: the message once, status 1, and the earlier image of the name kept.
TEST(RenderImage, BuffersThatCannotBeHadFailTheRenderOnAnyNumberOfThreads) {
  for (const char* antialiasing : {"none", "quick", "adaptive"}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(antialiasing) + " on " + std::to_string(threads));
      ParseFixture fixture;
      TempDir dir;
      dir.Write("out.ppm", "earlier");
      ASSERT_NO_FATAL_FAILURE(LoadSceneScript(fixture, antialiasing, dir.path() + "/out"));
      const SceneBuild build(fixture.scene, kDefaultGroupSize, threads);
      const RenderOptions options{.threads = threads,
                                  // less than a plain row of the 8-pixel image
                                  .sampler_buffer_limit = 8 * 3 - 1};
      EXPECT_EQ(RenderImage(fixture.scene, build.view(), fixture.console, PipelineHooks{}, options)
                    .status,
                kExitFatal);
      const std::string& text = fixture.console.output();
      const std::string tail = "100%\n Memory alloction failed.\n";
      ASSERT_GE(text.size(), tail.size());
      EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
      EXPECT_EQ(dir.Read("out.ppm"), "earlier");
      EXPECT_EQ(testing::Listing(dir.path()), (std::vector<std::string>{"out.ppm"}));
      EXPECT_EQ(fixture.scene.lists.objects, nullptr);
    }
  }
}

TEST(RenderImage, UnknownSamplerDrawsNothingButStillFreesTheLists) {
  ParseFixture fixture;
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(LoadSceneScript(fixture, "none", dir.path() + "/out"));
  fixture.scene.settings.aa_type = 3;
  CountingSurface window;
  CountingSurface image;
  EXPECT_EQ(BuildAndRender(fixture, window, image), kExitOk);
  EXPECT_EQ(window.calls + image.calls, 0);
  EXPECT_EQ(fixture.scene.lists.objects, nullptr);
  EXPECT_EQ(fixture.scene.lists.lights, nullptr);
}

TEST(ImageRequestFor, NamesTheFileWithLocalSeparators) {
  const struct {
    int output_type;
    const char* name;
    const char* path;
  } cases[] = {
      {kOutputPpm, "image", "image.ppm"},
      {kOutputTga, "shots\\day\\first", "shots/day/first.tga"},
      {kOutputPng, "shots\\last", "shots/last.png"},
      {kOutputBmp, "c:\\", "c:/.bmp"},
  };
  for (const auto& c : cases) {
    RenderSettings settings;
    settings.output_type = c.output_type;
    settings.output_name = c.name;
    settings.width = 7;
    settings.height = 5;
    const ImageRequest request = ImageRequestFor(settings);
    EXPECT_EQ(OutputPath(request), c.path);
    EXPECT_EQ(request.type, c.output_type);
    EXPECT_EQ(request.width, 7);
    EXPECT_EQ(request.height, 5);
  }
}

}  // namespace
}  // namespace veltra
