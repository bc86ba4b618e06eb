#include "app/render_driver.h"

#include <algorithm>
#include <cstdint>

#include "app/interrupt.h"
#include "app/progress.h"
#include "core/fatal.h"
#include "core/random.h"
#include "hierarchy/search.h"
#include "image/output.h"
#include "render/camera.h"
#include "render/context.h"
#include "render/sampler.h"

namespace veltra {
namespace {

// Where the samplers' pixels and rows go: both surfaces, the output file and the progress bar.
class DriverOutput final : public SamplerOutput {
 public:
  DriverOutput(DrawingSurface& window_surface, DrawingSurface& image_surface, OutputState& output,
               Console& console, int height)
      : window_surface_(window_surface),
        image_surface_(image_surface),
        output_(output),
        console_(console),
        height_(height) {}

  DrawingSurface& window_surface() override { return window_surface_; }
  DrawingSurface& image_surface() override { return image_surface_; }

  // A failed write is reported and counted by the output itself, at its close.
  void FinishRow(std::uint8_t* row, int y) override {
    WriteOutputRow(output_, row, y);
    PrintProgressMark(console_, height_, y);
  }

 private:
  DrawingSurface& window_surface_;
  DrawingSurface& image_surface_;
  OutputState& output_;
  Console& console_;
  const int height_;
};

// Frees the object and light lists when the render ends, however it ends.
class ListRelease {
 public:
  explicit ListRelease(ObjectLists& lists) : lists_(lists) {}
  ~ListRelease() {
    FreeObjectList(lists_.objects);
    FreeObjectList(lists_.lights);
  }
  ListRelease(const ListRelease&) = delete;
  ListRelease& operator=(const ListRelease&) = delete;

 private:
  ObjectLists& lists_;
};

}  // namespace

int RenderImage(Scene& scene, Console& console, DrawingSurface& window_surface,
                DrawingSurface& image_surface, const RenderOptions& options) {
  (void)options;  // one band on one thread for now
  ListRelease release(scene.lists);
  const RenderSettings& settings = scene.settings;

  OutputState output;
  InterruptGuard interrupt;
  int status = OpenOutput(output, settings, console);
  interrupt.WatchTemporaryFile(output.temp_path());
  const RowRangeTable rows{{0, settings.height}};
  PrintProgressHeader(console, settings.height);

  SceneIndex index = BuildSceneIndex(scene.lists.objects);
  RenderView view;
  view.scene = &scene;
  view.index = &index;
  Ray central_ray;
  SetupCamera(scene.camera, settings, view.frame, central_ray);
  Rand15 random;
  SearchScratch scratch;
  TraceContext trace{view, random, scratch};

  DriverOutput sampler_output(window_surface, image_surface, output, console, settings.height);
  if (const SamplerFunction sampler = SamplerFor(settings.aa_type)) {
    sampler(SamplerJob{
        .trace = trace, .rows = rows, .index = 0, .output = sampler_output, .console = console});
  }
  status = std::max(status, CloseOutput(output, console));
  return status == kExitOk ? kExitOk : kExitOutputFailed;
}

}  // namespace veltra
