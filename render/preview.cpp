/*
 * Draws a coarse picture by letting several threads claim rows of blocks from one shared counter
 * until none is left or a stop is seen. Each thread has its own random stream, search storage and
 * pixel row; the view is read and the surface drawn on by all of them, so the surface must accept
 * different rows from different threads.
 */
#include "render/preview.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "core/random.h"
#include "hierarchy/search.h"
#include "render/camera.h"
#include "render/sampler.h"

namespace veltra {
namespace {

struct PreviewWork {
  const RenderView& view;
  DrawingSurface& surface;
  const std::atomic<bool>* cancel;
  Ray primary;  // the camera's position, as SetupCamera fills it
  std::atomic<int> next_block_row{0};
  std::atomic<bool> stop{false};
};

bool Stopped(const PreviewWork& work) {
  return work.stop.load(std::memory_order_relaxed) ||
         (work.cancel != nullptr && work.cancel->load(std::memory_order_relaxed));
}

// The centre of the block starting at first, of a side of extent pixels.
double BlockCentre(int first, int extent) {
  // The last block may be cut short: with extent 19, first = 16 gives 16 + 3 / 2.0 = 17.5.
  return first + std::min(kPreviewBlock, extent - first) / 2.0;
}

void PreviewRows(PreviewWork& work) {
  const RenderSettings& settings = work.view.scene->settings;
  const int width = settings.width, height = settings.height;
  Rand15 random;
  SearchScratch scratch;
  TraceContext trace{work.view, random, scratch};
  std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
  // Aiming changes the direction alone, so the origin copied here serves the whole loop.
  Ray ray = work.primary;
  PrimaryRow row_term;
  try {
    for (;;) {
      if (Stopped(work)) return;
      // Being atomic is enough to give each block row to one thread; with height 20 the tops are
      // 0, 8 and 16, and 24 ends the loop.
      const int top = work.next_block_row.fetch_add(1, std::memory_order_relaxed) * kPreviewBlock;
      if (top >= height) return;
      const double y = BlockCentre(top, height);
      for (int left = 0; left < width; left += kPreviewBlock) {
        AimPrimaryRay(work.view, BlockCentre(left, width), y, ray, row_term);
        Color color;
        int depth = 0;
        TracePrimaryRay(trace, ray, &color, &depth);
        const std::uint32_t rgb = ScreenColor(ChannelToByte(color.red), ChannelToByte(color.green),
                                              ChannelToByte(color.blue));
        std::fill_n(row.begin() + left, std::min(kPreviewBlock, width - left), rgb);
      }
      for (int y_row = top; y_row < std::min(top + kPreviewBlock, height); ++y_row) {
        work.surface.SetRow(y_row, row.data(), width);
      }
    }
  } catch (const std::exception&) {
    // Makes the other threads quit before their next block row.
    work.stop = true;
  }
}

}  // namespace

void RenderPreview(const RenderView& view, int threads, DrawingSurface& surface,
                   const std::atomic<bool>* cancel) {
  PreviewWork work{view, surface, cancel, {}, {}, {}};
  // Needed just for the call that fills work.primary; rays are aimed with view.frame, which must
  // already be set up.
  CameraFrame frame;
  SetupCamera(view.scene->camera, view.scene->settings, frame, work.primary);
  const int block_rows = (view.scene->settings.height + kPreviewBlock - 1) / kPreviewBlock;
  std::vector<std::thread> helpers;
  // Counts from 1 because the calling thread works too: 8 threads and 3 block rows start 2
  // helpers.
  for (int i = 1; i < std::min(threads, block_rows); ++i) {
    try {
      helpers.emplace_back(PreviewRows, std::ref(work));
    } catch (const std::system_error&) {
      break;  // the threads already started share the rows
    }
  }
  PreviewRows(work);
  // The helpers hold references to work, a local, so they must end before it does.
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace veltra
