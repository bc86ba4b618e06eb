// Rendering bands of rows on several threads. Threads take bands from a shared counter, trace
// them with their own random stream and search storage, and hand each finished row on through
// one lock: its pixels to both surfaces, its bytes to the output file, a mark to the progress bar.
#pragma once

#include "app/render_statistics.h"
#include "core/console.h"
#include "core/drawing.h"
#include "image/output.h"
#include "render/context.h"
#include "render/random_plan.h"
#include "render/sampler.h"

namespace veltra {

// Where a render's finished pixels and rows go: both surfaces, the output file, and the progress
// bar on the console.
struct RenderTargets {
  DrawingSurface& window_surface;
  DrawingSurface& image_surface;
  OutputState& output;
  Console& console;
};

struct BandPlan {
  RandomPlan random;
  bool row_streams = false;  // every row reseeds its stream from its index
  int threads = 1;
  int band_rows = 1;  // rows per band
};

// Rows per band: one row when every row has its own stream (so that a row's samples never
// depend on the band it falls in); otherwise bands small enough to keep every thread busy to the
// end of the frame and large enough that the samplers' extra row at a band's top costs little.
int BandRows(const RenderSettings& settings, int threads, bool row_streams);

// The first state of the stream of a row, when every row has its own.
Rand15 RowStream(int row);

// Renders every row of the image in bands. A FatalError on any thread stops the others and is
// thrown again here once all have ended.
void RenderInBands(const RenderView& view, SamplerFunction sampler, const BandPlan& plan,
                   const RenderTargets& targets, RenderStatistics& statistics);

}  // namespace veltra
