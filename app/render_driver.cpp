// PLACEHOLDER until the driver is built.
#include "app/render_driver.h"

#include "core/fatal.h"

namespace veltra {

int RenderImage(Scene& scene, Console&, DrawingSurface&, DrawingSurface&, const RenderOptions&) {
  FreeObjectList(scene.lists.objects);
  FreeObjectList(scene.lists.lights);
  return kExitOk;
}

}  // namespace veltra
