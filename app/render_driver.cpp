#include "app/render_driver.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <thread>

#include "app/band_render.h"
#include "app/interrupt.h"
#include "app/progress.h"
#include "core/random.h"
#include "hierarchy/search.h"
#include "image/output.h"
#include "render/random_plan.h"
#include "render/sampler.h"
#include "scene/settings.h"
#include "scene/source.h"

namespace veltra {
namespace {

constexpr bool SameNumber(int image_type, int output_type) {
  return image_type == output_type;
}
static_assert(SameNumber(kImageTga, kOutputTga) && SameNumber(kImageBmp, kOutputBmp) &&
                  SameNumber(kImagePpm, kOutputPpm) && SameNumber(kImagePng, kOutputPng),
              "the settings' output types number the image types");

// Thrown from a finished row once the cancel flag is up; caught by RenderImage.
struct RenderCancelled {};

bool IsCancelled(const PipelineHooks& hooks) {
  return hooks.cancel != nullptr && hooks.cancel->load(std::memory_order_relaxed);
}

// Where every finished row goes: the row sink, the output file, the progress bar and the
// observer, in that order.
class FinishedRows final : public RowReceiver {
 public:
  FinishedRows(const PipelineHooks& hooks, OutputState& output, Console& console,
               const RenderSettings& settings)
      : hooks_(hooks), output_(output), console_(console), settings_(settings) {}

  // A failed write is reported and counted by the output itself, at its close.
  void TakeRow(std::uint8_t* row, int y, int rows_done) override {
    if (IsCancelled(hooks_)) throw RenderCancelled{};
    if (hooks_.rows != nullptr) hooks_.rows->TakeRow(row, settings_.width, y);
    if (hooks_.write_image) WriteOutputRow(output_, row, y);
    if (hooks_.progress_bar) PrintProgressMark(console_, settings_.height, rows_done);
    if (hooks_.observer != nullptr) hooks_.observer->RowsDone(rows_done + 1, settings_.height);
  }

 private:
  const PipelineHooks& hooks_;
  OutputState& output_;
  Console& console_;
  const RenderSettings& settings_;
};

// Where the samplers' pixels and rows go on one thread: both surfaces as each pixel is done,
// then the finished rows.
class DriverOutput final : public SamplerOutput {
 public:
  explicit DriverOutput(const RenderTargets& targets) : targets_(targets) {}

  DrawingSurface& window_surface() override { return targets_.window_surface; }
  DrawingSurface& image_surface() override { return targets_.image_surface; }
  // Rows finish in order on one thread, so y counts the rows done before it.
  void FinishRow(std::uint8_t* row, int y) override { targets_.rows.TakeRow(row, y, y); }
  void BuffersFailed() override { buffers_failed_ = true; }

  bool buffers_failed() const { return buffers_failed_; }

 private:
  const RenderTargets& targets_;
  bool buffers_failed_ = false;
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

// Returns false when the sampler could not have its buffers.
bool RenderOnOneThread(const RenderView& view, SamplerFunction sampler,
                       const RenderTargets& targets, std::size_t buffer_limit,
                       const std::atomic<bool>* cancel, RenderStatistics& statistics) {
  const int height = view.scene->settings.height;
  const RowRangeTable rows{{0, height}};
  Rand15 random;
  SearchScratch scratch;
  TraceContext trace{view, random, scratch};
  DriverOutput sampler_output(targets);
  // Counted however the sampler ends, so that a cancelled render still reports its rays.
  struct Count {
    const TraceContext& trace;
    RenderStatistics& statistics;
    ~Count() {
      statistics.primary_rays += trace.primary_rays;
      statistics.total_rays += trace.traced_rays + trace.shadow_rays;
    }
  } count{trace, statistics};
  sampler(SamplerJob{.trace = trace,
                     .rows = rows,
                     .index = 0,
                     .output = sampler_output,
                     .console = targets.console,
                     .buffer_limit = buffer_limit,
                     .cancel = cancel});
  return !sampler_output.buffers_failed();
}

// The feed of a render, on its own thread from the start of sampling to its end.
class FeedThread {
 public:
  FeedThread(RowFeed* feed, RowDelivery& rows) {
    if (feed == nullptr) return;
    thread_ = std::thread([this, feed, &rows] {
      try {
        feed->Run(rows, stop_);
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  }
  ~FeedThread() { Stop(); }
  FeedThread(const FeedThread&) = delete;
  FeedThread& operator=(const FeedThread&) = delete;

  // Asks the feed to return, and waits for it.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the feed to return by itself, and throws again what it threw.
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::atomic<bool> stop_{false};
  std::exception_ptr failure_;
  std::thread thread_;
};

// Runs the sampler the settings ask for, on the threads the scene's random draws allow. Returns
// false when memory ran out, whatever for (the message is printed once).
bool Sample(const RenderView& view, Console& console, RowHandOver& hand_over,
            const PipelineHooks& hooks, const RenderOptions& options,
            RenderStatistics& statistics) {
  const RenderTargets& targets = hand_over.targets();
  const RenderSettings& settings = view.scene->settings;
  const SamplerFunction sampler = SamplerFor(settings.aa_type);
  if (sampler == nullptr) return true;
  const RandomPlan plan = PlanRandomDraws(*view.scene, *view.index);
  const bool one_stream = !options.row_streams && plan.use == RandomUse::kDependsOnHits;
  if (one_stream && hooks.leave_one_stream) return true;
  int threads = options.threads;
  if (threads > 1 && one_stream) {
    console.WriteError(
        "veltra: this scene's random draws depend on what its rays hit, so it renders on one "
        "thread to keep the image of one random stream (--streams rows uses every core)\n");
    threads = 1;
  }
  statistics.threads = threads;
  try {
    if (!one_stream && (threads > 1 || options.row_streams || targets.bands != nullptr)) {
      const BandPlan bands{.random = plan,
                           .row_streams = options.row_streams,
                           .threads = threads,
                           .rows = BandRowsFor(settings, threads, options.row_streams),
                           .buffer_limit = options.sampler_buffer_limit,
                           .cancel = hooks.cancel};
      return RenderInBands(view, sampler, bands, hand_over, statistics);
    }
    return RenderOnOneThread(view, sampler, targets, options.sampler_buffer_limit, hooks.cancel,
                             statistics);
  } catch (const std::bad_alloc&) {
    console.Write(kSamplerOutOfMemoryText);
    return false;
  }
}

}  // namespace

ImageRequest ImageRequestFor(const RenderSettings& settings) {
  return ImageRequest{.name = ToLocalPath(settings.output_name),
                      .type = settings.output_type,
                      .width = settings.width,
                      .height = settings.height};
}

namespace {

// OpenOutput, when the policy lets the scene write the image there; otherwise the same
// " Rendering to:" line, the refusal, and nothing touched.
int OpenOutputWithin(OutputState& output, const ImageRequest& request, Console& console,
                     const PathPolicy* policy) {
  const std::string path = OutputPath(request);
  if (MayWriteImage(policy, path)) return OpenOutput(output, request, console);
  console.Print(" Rendering to: %s\n", path.c_str());
  console.Print(" Cannot create the image file %s: it is outside the scene's directories\n",
                path.c_str());
  return kExitOutputFailed;
}

}  // namespace

RenderResult RenderImage(Scene& scene, const RenderView& view, Console& console,
                         const PipelineHooks& hooks, const RenderOptions& options) {
  ListRelease release(scene.lists);
  const RenderSettings& settings = scene.settings;
  RenderResult result;
  if (IsCancelled(hooks)) {
    result.cancelled = true;
    return result;
  }
  if (hooks.observer != nullptr) hooks.observer->PhaseStarted(Phase::kRender);

  // The guard outlives the output, so that an unfinished file is removed (when the render
  // throws, say) while signals still find and remove it too.
  InterruptGuard interrupt;
  OutputState output;
  int status = kExitOk;
  if (hooks.write_image) {
    status = OpenOutputWithin(output, ImageRequestFor(settings), console, options.path_policy);
  }
  interrupt.WatchTemporaryFile(output.temp_path());
  if (hooks.progress_bar) PrintProgressHeader(console, settings.height);

  NullSurface no_surface;
  FinishedRows rows(hooks, output, console, settings);
  const RenderTargets targets{
      .window_surface = hooks.window_surface != nullptr ? *hooks.window_surface : no_surface,
      .image_surface = hooks.image_surface != nullptr ? *hooks.image_surface : no_surface,
      .rows = rows,
      .console = console,
      .bands = hooks.bands};
  RowHandOver hand_over(targets);
  FeedThread feed(hooks.feed, hand_over);
  bool rendered = true;
  try {
    rendered = Sample(view, console, hand_over, hooks, options, result.statistics);
  } catch (const RenderCancelled&) {
    feed.Stop();
    DiscardOutput(output);
    result.cancelled = true;
    return result;
  } catch (const SamplingCancelled&) {
    feed.Stop();
    DiscardOutput(output);
    result.cancelled = true;
    return result;
  } catch (...) {
    feed.Stop();
    throw;
  }
  if (!rendered) feed.Stop();
  feed.Join();
  if (!rendered) {
    // Nothing, or only part, was drawn: the earlier image of the name stays.
    DiscardOutput(output);
    result.status = kExitFatal;
    return result;
  }
  if (hooks.observer != nullptr) hooks.observer->PhaseFinished(Phase::kRender);
  if (IsCancelled(hooks)) {
    DiscardOutput(output);
    result.cancelled = true;
    return result;
  }
  if (hooks.observer != nullptr) hooks.observer->PhaseStarted(Phase::kWrite);
  if (hooks.write_image) status = std::max(status, CloseOutput(output, console));
  if (hooks.observer != nullptr) hooks.observer->PhaseFinished(Phase::kWrite);
  result.status = status == kExitOk ? kExitOk : kExitOutputFailed;
  return result;
}

}  // namespace veltra
