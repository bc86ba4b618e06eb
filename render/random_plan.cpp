#include "render/random_plan.h"

#include "scene/light.h"
#include "scene/settings.h"
#include "scene/surface.h"

namespace veltra {
namespace {

// Fuzzy rays are traced only by a surface that reflects at all.
bool DrawsWhenHit(const Surface* surface) {
  return surface != nullptr && surface->reflection > 0.0 &&
         surface->reflection_type == kReflectionFuzzy && surface->reflection_samples > 0;
}

// Whether any object of the index has a fuzzy surface. The items lie in arrays (the nodes, and
// the AVX2 form's blocks), so the objects' records are fetched side by side rather than one
// link after another; neighbours mostly share their surface, which is then looked at once.
class FuzzySurfaceScan {
 public:
  // Whether the item (a node's or a lane's) is an object with a fuzzy surface.
  bool Draws(std::uint64_t item) {
    // Groups, and the zero item of a padding lane, have no surface.
    if ((item & IndexNode::kGroupBit) != 0 || item == 0) return false;
    IndexNode node{};
    node.item = item;
    const Surface* surface = SurfaceOf(*node.object());
    if (surface == last_) return false;
    last_ = surface;
    return DrawsWhenHit(surface);
  }

 private:
  const Surface* last_ = nullptr;
};

bool AnyFuzzySurface(const SceneIndex& index) {
  FuzzySurfaceScan scan;
  for (const IndexNode& node : index.nodes) {
    if (scan.Draws(node.item)) return true;
  }
  for (const WideBoxes& boxes : index.wide) {
    for (const std::uint64_t item : boxes.items) {
      if (scan.Draws(item)) return true;
    }
  }
  for (const FloatBoxes& boxes : index.float_wide) {
    for (const std::uint64_t item : boxes.items) {
      if (scan.Draws(item)) return true;
    }
  }
  return false;
}

bool AnySmoothLight(const SceneObject* lights) {
  for (const SceneObject* light = lights; light != nullptr; light = light->next) {
    if (static_cast<const Light*>(light)->shadow_type == kShadowSmooth) return true;
  }
  return false;
}

}  // namespace

RandomPlan PlanRandomDraws(const Scene& scene, const SceneIndex& index) {
  if (AnySmoothLight(scene.lists.lights) || AnyFuzzySurface(index))
    return {RandomUse::kDependsOnHits, 0};
  std::uint64_t draws = scene.settings.jitter != 0 ? 2 : 0;
  if (scene.camera.aperture > 0.0) {
    const int samples = scene.camera.samples > 0 ? scene.camera.samples : 1;
    draws += 4 * static_cast<std::uint64_t>(samples);
  }
  if (draws == 0) return {RandomUse::kNone, 0};
  // The adaptive sampler traces as many samples as the picture asks for.
  if (scene.settings.aa_type == kAaAdaptive) return {RandomUse::kDependsOnHits, 0};
  return {RandomUse::kFixedPerSample, draws};
}

std::uint64_t DrawsBeforeRow(const RandomPlan& plan, const RenderSettings& settings, int row) {
  if (plan.use != RandomUse::kFixedPerSample || row <= 0) return 0;
  // The quick sampler traces width + 1 samples a row and starts with the row above its first.
  const std::uint64_t per_row =
      static_cast<std::uint64_t>(settings.width) + (settings.aa_type == kAaQuick ? 1u : 0u);
  return static_cast<std::uint64_t>(row) * per_row * plan.draws_per_sample;
}

}  // namespace veltra
