#include "app/band_render.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/random.h"
#include "hierarchy/search.h"

namespace veltra {
namespace {

// What the threads of one render share.
struct BandWork {
  BandWork(const RenderView& view_in, SamplerFunction sampler_in, const BandPlan& plan_in,
           RowHandOver& hand_over_in, BandSource* bands_in)
      : view(view_in),
        sampler(sampler_in),
        plan(plan_in),
        hand_over(hand_over_in),
        bands(bands_in) {}

  const RenderView& view;
  SamplerFunction sampler;
  const BandPlan& plan;
  RowHandOver& hand_over;
  BandSource* bands;  // null: the bands come from next_row
  std::atomic<int> next_row{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> out_of_memory{false};  // a thread could not have its buffers
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::mutex statistics_mutex;
  RenderStatistics statistics;
};

// One thread's output: every row goes to the hand-over as it is finished; the pixels drawn
// meanwhile are drawn again from the row.
class BandOutput final : public SamplerOutput {
 public:
  BandOutput(BandWork& work, int width) : work_(work), width_(width) {}

  DrawingSurface& window_surface() override { return ignored_; }
  DrawingSurface& image_surface() override { return ignored_; }
  void FinishRow(std::uint8_t* row, int y) override { work_.hand_over.Deliver(row, width_, y); }
  void BuffersFailed() override { StopForMemory(work_); }

  static void StopForMemory(BandWork& work) {
    work.out_of_memory = true;
    work.stop = true;
  }

 private:
  BandWork& work_;
  const int width_;
  NullSurface ignored_;
};

// A thread of the render's own, or else the lent thread of that number.
constexpr int kOwnThread = -1;

// Takes the next rows from the band source, or else from the shared counter; false when none
// are left (or, on a lent thread, when its core is wanted back).
bool TakeBand(BandWork& work, int lent, int& start_row, int& end_row) {
  const int height = work.view.scene->settings.height;
  if (work.bands != nullptr) {
    const bool taken = lent == kOwnThread
                           ? work.bands->NextBand(height, start_row, end_row)
                           : work.bands->NextLentBand(lent, height, start_row, end_row);
    if (!taken) return false;
    if (start_row < 0 || start_row >= end_row || end_row > height) {
      throw FatalError(kExitFatal, FatalStream::kError,
                       "veltra: the band source gave rows " + std::to_string(start_row) + " to " +
                           std::to_string(end_row) + " of an image of " + std::to_string(height) +
                           " rows\n");
    }
    return true;
  }
  int start = work.next_row.load(std::memory_order_relaxed);
  do {
    if (start >= height) return false;
    end_row = start + RowsOfBandAt(work.plan.rows, start, height, work.plan.threads);
  } while (!work.next_row.compare_exchange_weak(start, end_row, std::memory_order_relaxed));
  start_row = start;
  return true;
}

void RenderBands(BandWork& work, int lent, TraceContext& trace, Console& console) {
  const RenderSettings& settings = work.view.scene->settings;
  BandOutput output(work, settings.width);
  RowRangeTable rows(1);
  int start_row = 0;
  int end_row = 0;
  while (!work.stop.load(std::memory_order_relaxed) && TakeBand(work, lent, start_row, end_row)) {
    rows[0] = RowRange{start_row, end_row};
    if (work.plan.row_streams) {
      trace.random = RowStream(start_row);
    } else {
      trace.random = Rand15();
      trace.random.Jump(DrawsBeforeRow(work.plan.random, settings, start_row));
    }
    work.sampler(SamplerJob{.trace = trace,
                            .rows = rows,
                            .index = 0,
                            .output = output,
                            .console = console,
                            .buffer_limit = work.plan.buffer_limit,
                            .cancel = work.plan.cancel});
  }
}

void RenderBandsOfOneThread(BandWork& work, int lent, Console& console) {
  Rand15 random;
  std::optional<SearchScratch> scratch;
  std::optional<TraceContext> trace;
  try {
    scratch.emplace();
    trace.emplace(TraceContext{work.view, random, *scratch});
    RenderBands(work, lent, *trace, console);
  } catch (const std::bad_alloc&) {
    // Whatever ran out, the render has failed in the same way as when a sampler's buffers did.
    console.Write(kSamplerOutOfMemoryText);
    BandOutput::StopForMemory(work);
  } catch (...) {
    const std::lock_guard<std::mutex> lock(work.failure_mutex);
    if (!work.failure) work.failure = std::current_exception();
    work.stop = true;
  }
  if (!trace) return;
  const std::lock_guard<std::mutex> lock(work.statistics_mutex);
  work.statistics.primary_rays += trace->primary_rays;
  work.statistics.total_rays += trace->traced_rays + trace->shadow_rays;
}

}  // namespace

BandRows BandRowsFor(const RenderSettings& settings, int threads, bool row_streams) {
  if (row_streams || settings.aa_type == kAaNone) return BandRows{};
  const int most = std::clamp(settings.height / (std::max(1, threads) * 4), 1, 32);
  return BandRows{.most = most, .least = std::max(1, most / 4)};
}

int RowsOfBandAt(const BandRows& rows, int start_row, int height, int threads) {
  const int per_thread = (height - start_row) / std::max(1, threads);
  return std::min(std::clamp(per_thread, rows.least, std::max(rows.least, rows.most)),
                  height - start_row);
}

Rand15 RowStream(int row) {
  // Spread neighbouring rows far apart in the generator's state space.
  return Rand15(static_cast<std::uint32_t>(row) * 2654435761u + 0x6A09E667u);
}

int ThreadsWithinMemory(int threads, const RenderSettings& settings) {
  const std::optional<std::size_t> own = SamplerBufferBytes(settings.aa_type, settings.width);
  if (!own) return 1;  // the sampler refuses such rows: once is enough
  if (*own == 0) return threads;
  const std::size_t image = static_cast<std::size_t>(std::max(0, settings.width)) * 3 *
                            static_cast<std::size_t>(std::max(0, settings.height));
  const std::size_t budget = std::max(image, kThreadBufferFloor);
  return static_cast<int>(std::clamp<std::size_t>(budget / *own, 1, std::max(1, threads)));
}

void RowHandOver::Deliver(std::uint8_t* row, int width, int y) {
  const std::lock_guard<std::mutex> lock(mutex_);
  DeliverLocked(row, width, y);
}

void RowHandOver::DeliverRow(const std::uint8_t* row, int width, int y) {
  const std::lock_guard<std::mutex> lock(mutex_);
  bytes_.assign(row, row + 3 * static_cast<std::size_t>(std::max(0, width)));
  DeliverLocked(bytes_.data(), width, y);
}

void RowHandOver::DeliverLocked(std::uint8_t* row, int width, int y) {
  pixels_.resize(static_cast<std::size_t>(std::max(0, width)));
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 3;
    pixels_[static_cast<std::size_t>(x)] = ScreenColor(pixel[0], pixel[1], pixel[2]);
  }
  targets_.window_surface.SetRow(y, pixels_.data(), width);
  targets_.image_surface.SetRow(y, pixels_.data(), width);
  // The count of rows done, whichever rows they were, is what the progress follows.
  targets_.rows.TakeRow(row, y, rows_done_++);
}

bool RenderInBands(const RenderView& view, SamplerFunction sampler, const BandPlan& plan,
                   const RenderTargets& targets, RenderStatistics& statistics) {
  RowHandOver hand_over(targets);
  return RenderInBands(view, sampler, plan, hand_over, statistics);
}

bool RenderInBands(const RenderView& view, SamplerFunction sampler, const BandPlan& plan,
                   RowHandOver& hand_over, RenderStatistics& statistics) {
  const RenderSettings& settings = view.scene->settings;
  const RenderTargets& targets = hand_over.targets();
  BandWork work(view, sampler, plan, hand_over, targets.bands);
  // A thread beyond the number of bands would find nothing to do: none is started for it.
  const int height = settings.height;
  const long long band_rows = std::max(1, plan.rows.least);
  const long long bands = std::max(1LL, (height + band_rows - 1) / band_rows);
  const int own_threads = static_cast<int>(
      std::clamp<long long>(ThreadsWithinMemory(plan.threads, settings), 1, bands));
  // Lent threads only while the memory and the bands allow more than the render's own.
  const int lent = targets.bands == nullptr ? 0 : std::max(0, targets.bands->LentThreads());
  const int threads = static_cast<int>(std::clamp<long long>(
      ThreadsWithinMemory(plan.threads + lent, settings), own_threads, bands));
  // Each thread reports a failed allocation on its own console; it is printed once.
  std::vector<Console> consoles;
  consoles.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) consoles.push_back(Console::Capturing());
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  for (int i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(RenderBandsOfOneThread, std::ref(work),
                           i < own_threads ? kOwnThread : i - own_threads,
                           std::ref(consoles[static_cast<std::size_t>(i)]));
    } catch (const std::system_error&) {
      break;  // the threads already started share the bands
    }
  }
  RenderBandsOfOneThread(work, kOwnThread, consoles[0]);
  for (std::thread& helper : helpers) helper.join();
  for (const Console& own : consoles) {
    if (!own.output().empty()) {
      targets.console.Write(own.output());
      break;
    }
  }
  statistics.primary_rays += work.statistics.primary_rays;
  statistics.total_rays += work.statistics.total_rays;
  if (work.failure) std::rethrow_exception(work.failure);
  return !work.out_of_memory;
}

}  // namespace veltra
