#include "scene/parse_context.h"

namespace veltra {

void CopySurface(ParseContext& context, SceneObject& object) {
  if (context.shared_surface == nullptr) {
    Surface* copy = context.scene.lists.store.Make<Surface>();
    *copy = context.current_surface;
    context.shared_surface = copy;
  }
  object.surface = context.shared_surface;
}

}  // namespace veltra
