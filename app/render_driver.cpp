#include "app/render_driver.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "app/band_render.h"
#include "app/interrupt.h"
#include "app/progress.h"
#include "core/fatal.h"
#include "core/random.h"
#include "hierarchy/search.h"
#include "image/output.h"
#include "render/camera.h"
#include "render/context.h"
#include "render/random_plan.h"
#include "render/sampler.h"

namespace veltra {
namespace {

// Where the samplers' pixels and rows go on one thread: both surfaces as each pixel is done,
// then the output file and the progress bar.
class DriverOutput final : public SamplerOutput {
 public:
  DriverOutput(const RenderTargets& targets, int height) : targets_(targets), height_(height) {}

  DrawingSurface& window_surface() override { return targets_.window_surface; }
  DrawingSurface& image_surface() override { return targets_.image_surface; }

  // A failed write is reported and counted by the output itself, at its close.
  void FinishRow(std::uint8_t* row, int y) override {
    WriteOutputRow(targets_.output, row, y);
    PrintProgressMark(targets_.console, height_, y);
  }

 private:
  const RenderTargets& targets_;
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

void RenderOnOneThread(const RenderView& view, SamplerFunction sampler,
                       const RenderTargets& targets, RenderStatistics& statistics) {
  const int height = view.scene->settings.height;
  const RowRangeTable rows{{0, height}};
  Rand15 random;
  SearchScratch scratch;
  TraceContext trace{view, random, scratch};
  DriverOutput sampler_output(targets, height);
  sampler(SamplerJob{.trace = trace,
                     .rows = rows,
                     .index = 0,
                     .output = sampler_output,
                     .console = targets.console});
  statistics.primary_rays += trace.primary_rays;
  statistics.total_rays += trace.traced_rays + trace.shadow_rays;
}

}  // namespace

int UsableCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int ResolvedThreadCount(int requested) { return requested > 0 ? requested : UsableCoreCount(); }

int RenderImage(Scene& scene, Console& console, DrawingSurface& window_surface,
                DrawingSurface& image_surface, const RenderOptions& options) {
  ListRelease release(scene.lists);
  const RenderSettings& settings = scene.settings;

  OutputState output;
  InterruptGuard interrupt;
  int status = OpenOutput(output, settings, console);
  interrupt.WatchTemporaryFile(output.temp_path());
  PrintProgressHeader(console, settings.height);

  // The scene is complete: its index is the render's largest allocation, made next.
  scene.lists.store.ReturnUnusedPages();
  SceneIndex index = BuildSceneIndex(scene.lists.objects, ResolvedThreadCount(options.threads));
  RenderView view;
  view.scene = &scene;
  view.index = &index;
  Ray central_ray;
  SetupCamera(scene.camera, settings, view.frame, central_ray);

  const RenderTargets targets{window_surface, image_surface, output, console};
  RenderStatistics statistics;
  if (const SamplerFunction sampler = SamplerFor(settings.aa_type)) {
    const RandomPlan plan = PlanRandomDraws(scene, index);
    int threads = ResolvedThreadCount(options.threads);
    if (threads > 1 && !options.row_streams && plan.use == RandomUse::kDependsOnHits) {
      console.WriteError(
          "veltra: this scene's random draws depend on what its rays hit, so it renders on one "
          "thread to keep the image of one random stream (--streams rows uses every core)\n");
      threads = 1;
    }
    if (threads > 1 || options.row_streams) {
      const BandPlan bands{.random = plan,
                           .row_streams = options.row_streams,
                           .threads = threads,
                           .rows = BandRowsFor(settings, threads, options.row_streams)};
      RenderInBands(view, sampler, bands, targets, statistics);
    } else {
      RenderOnOneThread(view, sampler, targets, statistics);
    }
  }
  if (options.statistics != nullptr) *options.statistics = statistics;
  status = std::max(status, CloseOutput(output, console));
  return status == kExitOk ? kExitOk : kExitOutputFailed;
}

}  // namespace veltra
