#include "render/lights.h"

#include <cmath>

#include "hierarchy/search.h"

namespace veltra {
namespace {

// The light's slot of hints, claimed on first use; null when every slot is taken.
BlockerHint* HintFor(ShadowHints& hints, const Light& light) {
  for (int i = 0; i < ShadowHints::kHintedLights; ++i) {
    if (hints.lights[i] == &light) return &hints.blockers[i];
    if (hints.lights[i] == nullptr) {
      hints.lights[i] = &light;
      return &hints.blockers[i];
    }
  }
  return nullptr;
}

// IsBlocked, with a flat list asked first, without the walk's checks of the root (a list is made
// only under a group); a ray the list leaves undecided goes to IsBlocked, which asks it again
// (the same answer) before walking. The list is asked without the hint: it meets every sphere's
// discriminant at once, and trying the last blocker first cost more than it saved (the hint
// serves the walk). from_origin, when given, is the list's work from the ray's origin (filled
// here if empty).
[[gnu::always_inline]] inline bool Blocked(const SceneIndex& index, const Ray& ray, double limit,
                                           const SceneObject* skip, SearchScratch& scratch,
                                           BlockerHint* hint, FlatOrigins::Slot* from_origin) {
  if (index.flat != nullptr && index.boxes_nest) {
    const FlatLeaves& flat = *index.flat;
    const FlatOrigins::Slot& seen = from_origin != nullptr
                                        ? SeenOnce(flat, ray.origin, *from_origin)
                                        : SeenFrom(flat, ray.origin, scratch.flat_origins);
    const int blocked = FlatBlockedSeen(flat, seen, ray, limit, skip, nullptr);
    if (blocked != kFlatUndecided) return blocked != 0;
  }
  return IsBlocked(index, ray, limit, skip, scratch, hint);
}

}  // namespace

double LightRay(const Light& light, const Vector& point, Ray& ray) {
  ray.origin = point;
  const Vector w = light.position - point;
  const double distance = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  // Normalize(w) would take the same square root again: its inverse is 1 / distance.
  if (distance > 0.0) {
    const double inverse = 1.0 / distance;
    ray.direction = {w.x * inverse, w.y * inverse, w.z * inverse};
  } else {
    ray.direction = w;
  }
  return distance;
}

Color SharpShadow(TraceContext& trace, const Light& light, const SceneObject* skip, const Ray& ray,
                  double distance, FlatOrigins::Slot* from_point) {
  ++trace.shadow_rays;
  // A flat list goes without the hint (see Blocked), and so does the rare ray it leaves to the
  // walk.
  const SceneIndex& index = *trace.view.index;
  BlockerHint* hint =
      index.flat != nullptr && index.boxes_nest ? nullptr : HintFor(trace.shadow_hints, light);
  if (Blocked(*trace.view.index, ray, distance, skip, trace.scratch, hint, from_point))
    return Color{};
  return light.color;
}

Color SmoothShadow(TraceContext& trace, const Light& light, const SceneObject* skip, const Ray& ray,
                   double distance, FlatOrigins::Slot* from_point) {
  const double scale = light.radius / distance;
  Color sum;
  for (int i = 0; i < light.samples; ++i) {
    Ray jittered = ray;
    const Vector offset = RandomCubeDirection(trace.random);
    jittered.direction = JitteredDirection(ray.direction, scale, offset);
    sum += SharpShadow(trace, light, skip, jittered, distance, from_point);
  }
  if (light.samples <= 0) return sum;
  return sum * (1.0 / light.samples);
}

Color ShadowedLight(TraceContext& trace, const Light& light, const SceneObject* skip,
                    const Ray& ray, double distance, FlatOrigins::Slot* from_point) {
  if (light.shadow_type == kShadowSmooth) {
    return SmoothShadow(trace, light, skip, ray, distance, from_point);
  }
  return SharpShadow(trace, light, skip, ray, distance, from_point);
}

bool SpotFactor(const Light& light, const Vector& light_direction, double* factor) {
  const double cos_a = -Dot(light.direction, light_direction);
  if (cos_a < light.cos_max_angle) return false;
  if (cos_a >= light.cos_min_angle) {
    *factor = 1.0;
  } else {
    *factor = (cos_a - light.cos_max_angle) / (light.cos_min_angle - light.cos_max_angle);
  }
  return true;
}

double AttenuationFactor(const Light& light, double distance) {
  switch (light.attenuation_type) {
    case kAttenuationLinear:
      return 1.0 / distance;
    case kAttenuationSquare:
      return 1.0 / (distance * distance);
    default:
      return 1.0;
  }
}

Vector JitteredDirection(const Vector& direction, double scale, const Vector& offset) {
  Vector sum = direction + scale * offset;
  const double length_squared = LengthSquared(sum);
  if (!(length_squared > 0.0) || !std::isfinite(length_squared)) return direction;
  Normalize(sum);
  return sum;
}

Vector RandomCubeDirection(Rand15& random) {
  Vector v;
  v.x = 0.5 - random.NextUnit();
  v.y = 0.5 - random.NextUnit();
  v.z = 0.5 - random.NextUnit();
  Normalize(v);  // never the zero vector: no draw scales to exactly 0.5
  return v;
}

}  // namespace veltra
