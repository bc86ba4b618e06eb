// Rendering bands of rows on several threads. Threads take bands from a shared counter, trace
// them with their own random stream and search storage, and hand each finished row on through
// one lock: its pixels to both surfaces, then the row to the receiver the driver provides.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "app/pipeline_hooks.h"
#include "app/render_statistics.h"
#include "core/console.h"
#include "core/drawing.h"
#include "render/context.h"
#include "render/random_plan.h"
#include "render/sampler.h"

namespace veltra {

// Takes the finished rows of a render, one call at a time.
class RowReceiver {
 public:
  virtual ~RowReceiver() = default;
  // Row y: width pixels of red, green, blue bytes, which the receiver may reorder; rows_done
  // rows were handed on before it.
  virtual void TakeRow(std::uint8_t* row, int y, int rows_done) = 0;
};

// Where a render's finished pixels and rows go, and where its bands come from.
struct RenderTargets {
  DrawingSurface& window_surface;
  DrawingSurface& image_surface;
  RowReceiver& rows;
  Console& console;             // for a thread's "Memory alloction failed."
  BandSource* bands = nullptr;  // null: the threads share every row through a counter
};

// How many rows a thread takes at a time: as many as are left per thread, between the least and
// the most. Bands shrink towards the end of the frame, so that all threads finish together.
struct BandRows {
  int most = 1;
  int least = 1;
};

struct BandPlan {
  RandomPlan random;
  bool row_streams = false;  // every row reseeds its stream from its index
  int threads = 1;
  BandRows rows;
  std::size_t buffer_limit = std::numeric_limits<std::size_t>::max();  // for each sampler call
  const std::atomic<bool>* cancel = nullptr;  // stops the samplers between samples
};

// One row at a time when a band's start costs nothing extra (the plain sampler) or when every
// row has its own stream (so that a row's samples never depend on the band it falls in).
// Otherwise the samplers trace an extra row at a band's top, so bands stay large enough for that
// to cost little.
BandRows BandRowsFor(const RenderSettings& settings, int threads, bool row_streams);

// The rows of the band that starts at start_row.
int RowsOfBandAt(const BandRows& rows, int start_row, int height, int threads);

// The first state of the stream of a row, when every row has its own.
Rand15 RowStream(int row);

// Per-thread buffers may together take as much memory as the image itself, or this much when
// the image is smaller; a render starts no more threads than keep within that.
inline constexpr std::size_t kThreadBufferFloor = std::size_t{64} << 20;

// The threads, at most the given number and at least one, whose sampler buffers keep within
// that budget.
int ThreadsWithinMemory(int threads, const RenderSettings& settings);

// Hands finished rows on to the targets, one at a time, in the order they finish. The samplers
// draw every pixel with the bytes they hand on in its row, so the row is all a thread keeps;
// the pixels are drawn before the receiver may reorder its bytes.
class RowHandOver final : public RowDelivery {
 public:
  explicit RowHandOver(const RenderTargets& targets) : targets_(targets) {}

  void Deliver(std::uint8_t* row, int width, int y);
  // A row finished elsewhere.
  void DeliverRow(const std::uint8_t* row, int width, int y) override;
  const RenderTargets& targets() const { return targets_; }

 private:
  void DeliverLocked(std::uint8_t* row, int width, int y);

  std::mutex mutex_;
  const RenderTargets& targets_;
  int rows_done_ = 0;
  std::vector<std::uint8_t> bytes_;    // of DeliverRow, as the receiver may reorder them
  std::vector<std::uint32_t> pixels_;  // the row being handed on, as screen colours
};

// Renders every row of the image in bands, on the plan's threads and on any the band source
// lends. Returns false when memory ran out on a thread (the others stop; "Memory alloction
// failed." is printed once). A FatalError on any thread stops the others and is thrown again
// here once all have ended.
bool RenderInBands(const RenderView& view, SamplerFunction sampler, const BandPlan& plan,
                   const RenderTargets& targets, RenderStatistics& statistics);
// The same, through a hand-over that rows finished elsewhere may enter meanwhile.
bool RenderInBands(const RenderView& view, SamplerFunction sampler, const BandPlan& plan,
                   RowHandOver& hand_over, RenderStatistics& statistics);

}  // namespace veltra
