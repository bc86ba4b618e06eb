#include "render/preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "render/camera.h"
#include "render/render_fixture.h"
#include "render/sampler.h"

namespace veltra {
namespace {

// Keeps every pixel drawn and how often each was; rows may come from several threads at once.
class PreviewCanvas final : public DrawingSurface {
 public:
  PreviewCanvas(int width, int height)
      : width_(width),
        pixels_(static_cast<std::size_t>(width) * height, 0),
        draws_(pixels_.size(), 0) {}
  void SetPixel(int x, int y, std::uint32_t rgb) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    pixels_[Index(x, y)] = rgb;
    ++draws_[Index(x, y)];
  }
  void SetRow(int y, const std::uint32_t* row, int width) override {
    for (int x = 0; x < width; ++x) SetPixel(x, y, row[x]);
  }
  std::uint32_t at(int x, int y) const { return pixels_[Index(x, y)]; }
  int draws(int x, int y) const { return draws_[Index(x, y)]; }
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  std::mutex mutex_;
  int width_;
  std::vector<std::uint32_t> pixels_;
  std::vector<int> draws_;
};

// A 21 x 13 picture (blocks cut short at the right and bottom edges) of a lit sphere before
// a background, so that neighbouring blocks differ.
struct PreviewScene : testing::RenderFixture {
  PreviewScene() {
    scene.camera.position = {0.0, -6.0, 0.0};
    scene.camera.look_at = {0.0, 0.0, 0.0};
    scene.settings.width = 21;
    scene.settings.height = 13;
    scene.settings.background = {0.2, 0.4, 0.6};
    Surface surface;
    surface.color = {1.0, 0.5, 0.25};
    surface.ambient = 0.3;
    surface.diffuse = 0.7;
    AddSphere({0.0, 0.0, 0.0}, 1.5, surface);
    AddLight(testing::PointLight({-5.0, -5.0, 5.0}, {1.0, 1.0, 1.0}));
    Finish();
    SetupCamera(scene.camera, scene.settings, view.frame, primary);
  }
  // The colour one primary ray through (x, y) gives.
  std::uint32_t Traced(double x, double y) {
    Ray ray = primary;
    AimPrimaryRay(view, x, y, ray);
    Color color;
    int depth = 0;
    TracePrimaryRay(trace, ray, &color, &depth);
    return ScreenColor(ChannelToByte(color.red), ChannelToByte(color.green),
                       ChannelToByte(color.blue));
  }
  Ray primary;
};

TEST(Preview, EachBlockTakesTheColourOfTheRayThroughItsCentreOnAnyNumberOfThreads) {
  PreviewScene fixture;
  PreviewCanvas one(21, 13);
  RenderPreview(fixture.view, 1, one);
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 21; ++x) {
      ASSERT_EQ(one.draws(x, y), 1) << "each pixel drawn once, at " << x << "," << y;
      const int left = x / 8 * 8, top = y / 8 * 8;
      // Blocks at the edges are cut short; the ray goes through the centre of what is left.
      const double centre_x = left + (left == 16 ? 2.5 : 4.0);
      const double centre_y = top + (top == 8 ? 2.5 : 4.0);
      ASSERT_EQ(one.at(x, y), fixture.Traced(centre_x, centre_y)) << x << "," << y;
    }
  }
  std::vector<std::uint32_t> colours(one.pixels());
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 2)
      << "sphere, shading and background";
  for (const int threads : {2, 7}) {
    PreviewCanvas many(21, 13);
    RenderPreview(fixture.view, threads, many);
    EXPECT_EQ(many.pixels(), one.pixels()) << threads << " threads";
  }
}

TEST(Preview, DrawsNothingOnceCancelled) {
  PreviewScene fixture;
  PreviewCanvas canvas(21, 13);
  const std::atomic<bool> cancel{true};
  RenderPreview(fixture.view, 4, canvas, &cancel);
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 21; ++x) ASSERT_EQ(canvas.draws(x, y), 0);
  }
}

}  // namespace
}  // namespace veltra
