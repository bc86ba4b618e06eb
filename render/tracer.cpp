#include "render/tracer.h"

#include <cmath>

#include "core/constants.h"
#include "hierarchy/search.h"
#include "objects/normal.h"
#include "render/lights.h"
#include "render/shading_shortcuts.h"
#include "scene/light.h"

namespace veltra {
namespace {

// Caps each channel at 1.0 and leaves negative ones. A NaN channel, which only degenerate
// geometry or overflowing weights can make, becomes 0 so that it never reaches a byte conversion.
void CapChannel(double& channel) {
  if (channel > 1.0) channel = 1.0;
  if (std::isnan(channel)) channel = 0.0;
}

void CapChannels(Color& color) {
  CapChannel(color.red);
  CapChannel(color.green);
  CapChannel(color.blue);
}

// The diffuse and specular terms of one light at the point.
inline void AddLightTerms(TraceContext& trace, const Light& light, const SceneObject& object,
                          const Surface& s, const Vector& point, const Vector& normal,
                          const Ray& reflected, FlatOrigins::Slot& from_point, Color& color) {
  Ray light_ray;
  const double distance = LightRay(light, point, light_ray);
  if (!(distance > 0.0)) return;  // a point at the light's centre gets nothing from it
  const bool spot = light.light_type == kLightSpot;
  double spot_factor = 1.0;
  if (spot && !SpotFactor(light, light_ray.direction, &spot_factor)) return;
  const double cos_n = Dot(normal, light_ray.direction);
  const bool diffuse_lit = cos_n > kTolerance && s.diffuse > 0.0;
  const double cos_r = s.specular > 0.0 ? Dot(reflected.direction, light_ray.direction) : 0.0;
  const bool specular_lit = s.specular > 0.0 && cos_r > kTolerance;
  // A sharp shadow ray whose answer neither term uses is not traced; a smooth shadow still is,
  // for its random draws.
  if (!diffuse_lit && !specular_lit && light.shadow_type != kShadowSmooth) return;
  Color lc = ShadowedLight(trace, light, &object, light_ray, distance, &from_point);
  if (diffuse_lit) {
    // Only a bright light colour is attenuated; the blue channel counts for a third. A light
    // without attenuation would be scaled by 1, which keeps every bit: it is left as it is.
    if (light.attenuation_type != kAttenuationNone && IsBrightLight(lc)) {
      lc = lc * AttenuationFactor(light, distance);
    }
    if (spot) lc = lc * spot_factor;
    const double f = s.brilliance > 1.0 ? std::pow(cos_n, s.brilliance) : cos_n;
    color += s.color * s.diffuse * lc * f;
  }
  if (specular_lit && !HighlightIsNegligible(cos_r, s.roughness, s.specular, lc, color)) {
    color += s.specular * std::pow(cos_r, s.roughness) * lc;
  }
}

// The terms of every light at the point. Flattened: the lights' terms and their shadow searches
// are taken into one loop, without a call (and its saved registers) per light or shadow ray.
[[gnu::flatten]] void AddEveryLightsTerms(TraceContext& trace, const SceneObject& object,
                                          const Surface& s, const Vector& point,
                                          const Vector& normal, const Ray& reflected,
                                          FlatOrigins::Slot& from_point, Color& color) {
  for (const SceneObject* light = trace.view.scene->lists.lights; light != nullptr;
       light = light->next) {
    AddLightTerms(trace, static_cast<const Light&>(*light), object, s, point, normal, reflected,
                  from_point, color);
  }
}

double TraceRayFrom(TraceContext& trace, const Ray& ray, FlatOrigins::Slot* from_origin,
                    Color* color, int* depth);

// The average of reflection_samples rays spread about the reflected ray; the spread narrows with
// the distance of the hit. No samples give black.
Color FuzzyReflection(TraceContext& trace, const Surface& s, const Ray& reflected, double distance,
                      FlatOrigins::Slot& from_point, int* depth) {
  Color sum;
  if (s.reflection_samples <= 0) return sum;
  const double spread = s.reflection_radius / distance;
  for (int i = 0; i < s.reflection_samples; ++i) {
    Ray copy = reflected;
    const Vector offset = RandomCubeDirection(trace.random);
    copy.direction = JitteredDirection(reflected.direction, spread, offset);
    Color c;
    TraceRayFrom(trace, copy, &from_point, &c, depth);
    sum += c;
  }
  return sum * (1.0 / s.reflection_samples);
}

void AddReflection(TraceContext& trace, const Surface& s, const Ray& reflected, const Hit& hit,
                   FlatOrigins::Slot& from_point, Color& color, int* depth) {
  ++*depth;
  Color r;
  if (s.reflection_type == kReflectionFuzzy) {
    r = FuzzyReflection(trace, s, reflected, hit.distance, from_point, depth);
  } else {
    TraceRayFrom(trace, reflected, &from_point, &r, depth);
  }
  --*depth;
  color += s.reflection * r;
}

// Each channel raised to the distance, as Pow(color, distance) gives it, but a channel of 1 taken
// as 1 without the call: pow(1, y) is 1 for every y, NaN included.
Color AbsorptionFilter(const Color& color, double distance) {
  const auto channel = [distance](double c) { return c == 1.0 ? 1.0 : std::pow(c, distance); };
  return {channel(color.red), channel(color.green), channel(color.blue)};
}

// The transmitted colour, filtered by the surface colour once per unit of distance inside.
void AddRefraction(TraceContext& trace, const Surface& s, const Ray& ray, const Vector& normal,
                   const Vector& point, const Hit& hit, FlatOrigins::Slot& from_point, Color& color,
                   int* depth) {
  const bool entering = hit.entering == 1;
  const double n_in = entering ? 1.0 : s.refraction_index;
  const double n_out = entering ? s.refraction_index : 1.0;
  Ray transmitted{point, {}};
  Refract(n_in, n_out, ray.direction, normal, &transmitted.direction);
  ++*depth;
  Color tc;
  const double distance = TraceRayFrom(trace, transmitted, &from_point, &tc, depth);
  --*depth;
  if (distance > kTolerance && entering) tc *= AbsorptionFilter(s.color, distance);
  color += s.refraction * tc;
}

// IntersectScene to kFar, skipping nothing, with a flat list asked first, without the walk's
// checks of the root (a list is made only under a group); a ray the list leaves undecided goes
// to IntersectScene, which asks it again (the same answer) before walking. from_origin, when
// given, is the list's work from the ray's origin (filled here if empty).
[[gnu::always_inline]] inline int NearestHit(const SceneIndex& index, const Ray& ray, Hit& hit,
                                             SearchScratch& scratch,
                                             FlatOrigins::Slot* from_origin) {
  if (index.flat != nullptr && index.boxes_nest) {
    const FlatLeaves& flat = *index.flat;
    const FlatOrigins::Slot& seen = from_origin != nullptr
                                        ? SeenOnce(flat, ray.origin, *from_origin)
                                        : SeenFrom(flat, ray.origin, scratch.flat_origins);
    const int found = FlatNearestHitSeen(flat, seen, ray, kFar, hit, nullptr);
    if (found != kFlatUndecided) return found;
  }
  return IntersectScene(index, ray, kFar, hit, nullptr, scratch);
}

// ReflectedDirection, given along_normal = |direction . normal|.
[[gnu::always_inline]] inline Vector ReflectedDirectionAlong(const Vector& direction,
                                                             const Vector& normal,
                                                             double along_normal) {
  if (along_normal == 0.0) return direction;
  const Vector d{direction.x / along_normal, direction.y / along_normal,
                 direction.z / along_normal};
  return Normalized(d + 2.0 * normal);
}

// Shade, given |ray.direction . normal| (which the normal's turn towards the ray leaves as it was:
// the products and sums of a negated vector are the negated ones, bit for bit).
[[gnu::always_inline]] inline void ShadeAlong(TraceContext& trace, const SceneObject& object,
                                              const Ray& ray, const Vector& normal,
                                              double along_normal, const Vector& point,
                                              Color* color, int* depth, const Hit& hit) {
  const Surface& s = *object.operations->surface;
  Ray reflected{point, {}};
  if (s.specular > 0.0 || s.reflection > 0.0)
    reflected.direction = ReflectedDirectionAlong(ray.direction, normal, along_normal);
  // Summed in a local, not through color: a store there could alias the surface's and the
  // lights' fields, which would then be read again after every term.
  Color shade = s.color * s.ambient;
  // What a flat list works out from the point, for every ray leaving it: filled by the first.
  FlatOrigins::Slot from_point;
  AddEveryLightsTerms(trace, object, s, point, normal, reflected, from_point, shade);
  if (s.reflection > 0.0) AddReflection(trace, s, reflected, hit, from_point, shade, depth);
  if (s.refraction > 0.0 && s.refraction_index > 1.0) {
    AddRefraction(trace, s, ray, normal, point, hit, from_point, shade, depth);
  }
  const RenderSettings& settings = trace.view.scene->settings;
  if (settings.haze_factor > 0.0) {
    const double h = HazeShare(settings.haze_factor, hit.distance);
    shade = (1.0 - h) * shade + h * settings.haze_color;
  }
  *color = shade;
}

// TraceRay, with from_origin (when given) the place for what a flat list works out from the ray's
// origin, shared with the other rays from there. Flattened: the search, the normal, the shading
// and every light's shadow search are taken into this one function, without a call (and its
// saved registers) per search or shaded point; only the reflected and transmitted rays'
// recursion (and libm) stay calls. About 7% fewer instructions on a scene of a few spheres than
// with the search and Shade called.
[[gnu::flatten]] double TraceRayFrom(TraceContext& trace, const Ray& ray,
                                     FlatOrigins::Slot* from_origin, Color* color, int* depth) {
  if (*depth > kMaxTraceDepth) {
    *color = Color{};
    return 0.0;
  }
  ++trace.traced_rays;
  const RenderSettings& settings = trace.view.scene->settings;
  Hit hit;
  if (!NearestHit(*trace.view.index, ray, hit, trace.scratch, from_origin)) {
    *color = settings.haze_factor > 0.0 ? settings.haze_color : settings.background;
    return kFar;
  }
  const Vector point = ray.origin + hit.distance * ray.direction;
  Vector normal = NormalOf(*hit.object, point);
  const double along_normal = Dot(ray.direction, normal);
  if (along_normal > 0.0) normal = -normal;
  Color shade;
  ShadeAlong(trace, *hit.object, ray, normal, std::fabs(along_normal), point, &shade, depth, hit);
  CapChannels(shade);
  *color = shade;
  return hit.distance;
}

}  // namespace

double TraceRay(TraceContext& trace, const Ray& ray, Color* color, int* depth) {
  return TraceRayFrom(trace, ray, nullptr, color, depth);
}

void Shade(TraceContext& trace, const SceneObject& object, const Ray& ray, const Vector& normal,
           const Vector& point, Color* color, int* depth, const Hit& hit) {
  ShadeAlong(trace, object, ray, normal, std::fabs(Dot(ray.direction, normal)), point, color, depth,
             hit);
}

int Refract(double n_in, double n_out, const Vector& incident, const Vector& normal, Vector* out) {
  const double eta = n_in / n_out;
  const double c1 = -Dot(normal, incident);
  const double k = 1.0 - eta * eta * (1.0 - c1 * c1);
  if (k < 0.0) {
    *out = Normalized(incident + (2.0 * c1) * normal);
    return 0;
  }
  *out = eta * incident + (eta * c1 - std::sqrt(k)) * normal;
  return 1;
}

Vector ReflectedDirection(const Vector& direction, const Vector& normal) {
  return ReflectedDirectionAlong(direction, normal, std::fabs(Dot(direction, normal)));
}

double HazeShare(double haze_factor, double distance) {
  const double clear = haze_factor < 1.0 ? 1.0 - haze_factor : 0.0;
  return 1.0 - std::pow(clear, distance);
}

}  // namespace veltra
