#include "render/random_plan.h"

#include <vector>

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

// Whether any object of the list, or below its group nodes, has a fuzzy surface.
bool AnyFuzzySurface(const SceneObject* list) {
  std::vector<const SceneObject*> pending;
  for (const SceneObject* object = list; object != nullptr; object = object->next)
    pending.push_back(object);
  while (!pending.empty()) {
    const SceneObject* object = pending.back();
    pending.pop_back();
    if (DrawsWhenHit(object->surface)) return true;
    if (object->children == nullptr) continue;
    const SceneObject* child = object->children->first;
    for (int i = 0; i < object->children->count && child != nullptr; ++i, child = child->next)
      pending.push_back(child);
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

RandomPlan PlanRandomDraws(const Scene& scene) {
  if (AnySmoothLight(scene.lists.lights) || AnyFuzzySurface(scene.lists.objects))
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
  const std::uint64_t per_row = static_cast<std::uint64_t>(settings.width) +
                                (settings.aa_type == kAaQuick ? 1u : 0u);
  return static_cast<std::uint64_t>(row) * per_row * plan.draws_per_sample;
}

}  // namespace veltra
