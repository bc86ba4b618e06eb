/*
 * Gives parsed objects their surface and finds files through the include directories.
 */
#include "scene/parse_context.h"

#include <filesystem>

namespace veltra {

void CopySurface(ParseContext& context, SceneObject& object) {
  // One stored copy serves object after object for as long as shared_surface stays set.
  if (context.shared_surface == nullptr) {
    Surface* copy = context.scene.lists.store.Make<Surface>();
    *copy = context.current_surface;
    context.shared_surface = copy;
  }
  // The object must have its operations already, as they are dereferenced here.
  object.operations =
      &OperationsWithSurface(context.scene.lists, *object.operations, context.shared_surface);
}

std::string FindInIncludeDirs(ParseContext& context, const std::string& path) {
  if (context.include_dirs.empty() || path.empty() || path[0] == '/') return path;
  // The path as given wins over the directories.
  if (context.files.Exists(path)) return path;
  for (const std::string& dir : context.include_dirs) {
    const std::string candidate = (std::filesystem::path(dir) / path).string();
    if (context.files.Exists(candidate)) return candidate;
  }
  return path;
}

}  // namespace veltra
