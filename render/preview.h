// A quick look at a scene before its exact render: one primary ray through the centre of each
// block of 8 x 8 pixels, without anti-aliasing or jitter, the whole block drawn in its colour.
// It draws on the one surface it is given and nowhere else, from random streams of its own, so
// the exact render that follows (and the image file) is the same with or without it.
#pragma once

#include <atomic>

#include "core/drawing.h"
#include "render/context.h"

namespace veltra {

inline constexpr int kPreviewBlock = 8;  // pixels across and down per primary ray

// Renders the preview of view's scene on threads threads (at least one), drawing finished rows
// of blocks on surface. Stops early, between rows of blocks, once cancel is set. A failure of
// the search (memory) ends the preview quietly; the exact render meets it and reports it.
void RenderPreview(const RenderView& view, int threads, DrawingSurface& surface,
                   const std::atomic<bool>* cancel = nullptr);

}  // namespace veltra
