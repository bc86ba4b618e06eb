// What a render reads (shared by every thread) and what each tracing thread owns.
#pragma once

#include <array>
#include <cstdint>

#include "core/random.h"
#include "core/ray.h"
#include "core/vector.h"
#include "hierarchy/search.h"
#include "scene/scene.h"

namespace veltra {

// The viewing frame that SetupCamera derives from the camera.
struct CameraFrame {
  Vector view_direction;           // unit vector from the position towards look_at
  Vector right;                    // unit vector to the right of the view
  Vector view_up;                  // unit vector up in the view
  double half_fov_vertical = 0.0;  // half_fov / ratio
  double tan_half_fov = 0.0;
  double tan_half_fov_vertical = 0.0;
  Vector lens_u;  // aperture * right (aperture > 0 only)
  Vector lens_v;  // aperture * (view_direction x right) (aperture > 0 only)
};

// Read-only during a render.
struct RenderView {
  const Scene* scene = nullptr;
  const SceneIndex* index = nullptr;
  CameraFrame frame;
  Ray central_ray;  // from the camera's position along the view direction; SetupView fills both
};

// Per light, the object that last blocked one of this thread's shadow rays towards it. Lights
// beyond the first kHintedLights seen go without.
struct ShadowHints {
  static constexpr int kHintedLights = 16;
  std::array<const void*, kHintedLights> lights{};  // null: slot free
  std::array<BlockerHint, kHintedLights> blockers{};
};

// One tracing thread's own state: its random stream, its search storage and its shadow hints.
struct TraceContext {
  const RenderView& view;
  Rand15& random;
  SearchScratch& scratch;
  // Rays this context has traced.
  std::uint64_t primary_rays = 0;  // TracePrimaryRay calls
  std::uint64_t traced_rays = 0;   // TraceRay calls: lens, reflected and refracted rays too
  std::uint64_t shadow_rays = 0;   // shadow tests
  ShadowHints shadow_hints = {};
};

}  // namespace veltra
