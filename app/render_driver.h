// One render of a loaded scene, from the open output file to the freed lists.
#pragma once

#include "app/render_statistics.h"
#include "core/console.h"
#include "core/drawing.h"
#include "scene/scene.h"

namespace veltra {

// How the rows of a render are shared out.
struct RenderOptions {
  int threads = 0;           // 0: every core the process may use
  bool row_streams = false;  // each row draws from its own random stream, seeded from its index
  RenderStatistics* statistics = nullptr;  // filled when given
};

// The cores this process may run on (its CPU affinity), at least 1.
int UsableCoreCount();

// The threads the options ask for: their count, or every usable core.
int ThreadCount(const RenderOptions& options);

// Renders the scene with its finished hierarchy, drawing every pixel on both surfaces, and frees
// the object and light lists. Returns kExitOk, or kExitOutputFailed when the image file could not
// be written.
//
// On several threads the image has the bytes of the one-thread render: bands of rows start their
// random stream where one stream would be. A scene whose draws depend on what the rays hit
// renders on one thread instead (a note says so on standard error), unless row_streams is set.
int RenderImage(Scene& scene, Console& console, DrawingSurface& window_surface,
                DrawingSurface& image_surface, const RenderOptions& options);

}  // namespace veltra
