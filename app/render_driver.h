// One render of a built scene, from the open output file to the freed lists.
#pragma once

#include <cstddef>
#include <limits>

#include "app/pipeline_hooks.h"
#include "app/render_statistics.h"
#include "core/console.h"
#include "core/fatal.h"
#include "image/output.h"
#include "render/context.h"
#include "scene/path_policy.h"
#include "scene/scene.h"

namespace veltra {

// How the rows of a render are shared out.
struct RenderOptions {
  int threads = 1;           // at least 1
  bool row_streams = false;  // each row draws from its own random stream, seeded from its index
  // Bytes of buffers a sampler call may have; more counts as a failed allocation (tests use it).
  std::size_t sampler_buffer_limit = std::numeric_limits<std::size_t>::max();
  const PathPolicy* path_policy = nullptr;  // where the image may be written; null: anywhere
};

struct RenderResult {
  // kExitOk; kExitOutputFailed when the image file could not be written; kExitFatal when memory
  // ran out during the render ("Memory alloction failed." is printed once, whatever the number
  // of threads, and no image is written).
  int status = kExitOk;
  bool cancelled = false;  // the hooks' cancel flag stopped it: no image file was written
  RenderStatistics statistics;
};

// The image file the settings name: output_name with "/" for every "\\", its type and size.
ImageRequest ImageRequestFor(const RenderSettings& settings);

// Renders the scene through view (its finished hierarchy, index and camera), drawing every
// pixel on the hooks' surfaces, writes the image file and frees the object and light lists.
//
// On several threads the image has the bytes of the one-thread render: bands of rows start their
// random stream where one stream would be. A scene whose draws depend on what the rays hit
// renders on one thread instead (a note says so on standard error), unless row_streams is set.
RenderResult RenderImage(Scene& scene, const RenderView& view, Console& console,
                         const PipelineHooks& hooks, const RenderOptions& options);

}  // namespace veltra
