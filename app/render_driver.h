// One render of a loaded scene, from the open output file to the freed lists.
#pragma once

#include "core/console.h"
#include "core/drawing.h"
#include "scene/scene.h"

namespace veltra {

// How the rows of a render are shared out.
struct RenderOptions {
  int threads = 1;
};

// Renders the scene with its finished hierarchy, drawing every pixel on both surfaces, and frees
// the object and light lists. Returns kExitOk, or kExitOutputFailed when the image file could not
// be written.
int RenderImage(Scene& scene, Console& console, DrawingSurface& window_surface,
                DrawingSurface& image_surface, const RenderOptions& options);

}  // namespace veltra
