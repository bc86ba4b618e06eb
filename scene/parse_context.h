// The state of reading a scene: the scanner, the scene being filled, the current surface,
// the named colours and the block counts. One context lives as long as the program's session,
// so that a load that fails on a missing block leaves its objects for the next attempt.
#pragma once

#include <string>
#include <vector>

#include "core/console.h"
#include "scene/declarations.h"
#include "scene/scanner.h"
#include "scene/scene.h"
#include "scene/source.h"
#include "scene/surface.h"

namespace veltra {

// Counts kept by the loader; reset at the start of every load. Printed as the statistics.
// Wide enough that no script can make one wrap.
struct LoadCounts {
  long camera_count = 0;
  long settings_count = 0;
  long surface_block_count = 0;
  long light_block_count = 0;
  long sphere = 0;
  long ring = 0;
  long plane = 0;
  long cone = 0;
  long cylinder = 0;
  long disc = 0;
  long polygon = 0;
  long triangle = 0;
  long patch = 0;      // patch and smooth_triangle blocks together
  long surface = 0;
  long light = 0;
};

struct ParseContext {
  ParseContext(Scene& scene_in, Console& console_in, SourceProvider& files_in)
      : scene(scene_in), console(console_in), files(files_in) {
    scanner.declarations = &declarations;
  }
  ParseContext(const ParseContext&) = delete;
  ParseContext& operator=(const ParseContext&) = delete;

  Scanner scanner;
  Scene& scene;
  Console& console;
  SourceProvider& files;
  DeclarationList declarations;
  Surface current_surface;                  // what the next object block copies
  const Surface* shared_surface = nullptr;  // stored copy of current_surface, once one is needed
  LoadCounts counts;
  std::vector<std::string> open_files;      // the chain of scripts being read, outermost first
  long include_openings = 0;                // include directives opened in this load
  LexThreads lex_threads;                   // spare threads: to lex ahead, and to warm the store
  // Whether mesh blocks may read formats other than PLY through assimp (the fuzzers say no:
  // assimp's loaders are not hardened against hostile files).
  bool read_meshes_with_assimp = true;
};

// Gives the object its own copy of the current surface. Objects that follow the same surface block
// share one stored copy, which nothing changes afterwards.
void CopySurface(ParseContext& context, SceneObject& object);

}  // namespace veltra
