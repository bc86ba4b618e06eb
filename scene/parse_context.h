// The state of reading a scene: the scanner, the scene being filled, the current surface,
// the named colours and the block counts. One context lives as long as the program's session,
// so that a load that fails on a missing block leaves its objects for the next attempt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "scene/declarations.h"
#include "scene/diagnostic.h"
#include "scene/path_policy.h"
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
  long patch = 0;  // patch and smooth_triangle blocks together
  long surface = 0;
  long light = 0;
};

// A place in a script kept for a warning made later: the script's name as shown, the path
// it was opened by, and the byte offset.
struct KeptPlace {
  std::string file;
  std::string path;
  std::uint64_t offset = 0;
};

// What a load notes for its warnings; reset at the start of every load.
struct LoadNotes {
  int warnings = 0;          // made so far, shown or not
  bool any_ambient = false;  // some surface block has an ambient term
  KeptPlace camera;          // of the last camera block
};

// Settings given on the command line, applied at the end of every settings block as if
// written there, so that the block's own checks apply to them.
struct SettingsOverrides {
  std::string text;         // settings parameters in script form: "resolution 64 48"
  std::string output_name;  // without its extension; empty: the block's own
  int output_type = -1;     // an OutputType, with output_name; -1: the block's own
  bool output_given() const { return !output_name.empty(); }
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
  std::vector<std::string> open_files;       // the chain of scripts being read, outermost first
  std::vector<std::string> open_identities;  // the same scripts' SourceProvider::IdentityOf
  std::vector<Source*> open_sources;         // the same scripts' sources
  long include_openings = 0;                 // include directives opened in this load
  const PathPolicy* path_policy = nullptr;   // where includes may be read from; null: anywhere
  LexThreads lex_threads;                    // spare threads: to lex ahead, and to warm the store
  // Whether mesh blocks may read formats other than PLY through assimp (the fuzzers say no:
  // assimp's loaders are not hardened against hostile files).
  bool read_meshes_with_assimp = true;
  DiagnosticOptions diagnostics;          // how errors and warnings go to standard error
  SettingsOverrides overrides;            // from the command line
  std::vector<std::string> include_dirs;  // searched for include files after the working one
  LoadNotes notes;                        // what the warnings after a load look at
};

// Gives the object its own copy of the current surface, through its operations (see
// OperationsWithSurface). Objects that follow the same surface block share one stored copy, which
// nothing changes afterwards.
void CopySurface(ParseContext& context, SceneObject& object);

// Where a script names a file (an include, a mesh): the path itself when it leads to a file from
// the working directory, else the first include directory that holds it, else the path as given.
std::string FindInIncludeDirs(ParseContext& context, const std::string& path);

}  // namespace veltra
