// Tracing a ray through the scene and shading what it hits.
#pragma once

#include "core/color.h"
#include "core/ray.h"
#include "core/vector.h"
#include "render/context.h"
#include "scene/object.h"

namespace veltra {

// Highest depth counter at which a ray is still traced: the primary ray and five generations of
// reflected or transmitted rays.
inline constexpr int kMaxTraceDepth = 5;

// Fills color with what is seen along the ray (each channel capped at 1.0, negative ones left,
// never NaN) and returns the distance of the hit: 1e10 for a miss, 0.0 past the depth limit.
// depth counts the reflection and refraction levels above this ray; it is only read here.
double TraceRay(TraceContext& trace, const Ray& ray, Color* color, int* depth);

// The colour at a hit: ambient, diffuse and specular light from every light, the reflected and
// the transmitted colour, and haze. normal faces the ray's origin. Leaves depth as it found it.
void Shade(TraceContext& trace, const SceneObject& object, const Ray& ray, const Vector& normal,
           const Vector& point, Color* color, int* depth, const Hit& hit);

// The direction of a ray passing from index n_in into index n_out through a surface with the
// given normal (facing the incident ray). Returns 1, or 0 for total internal reflection, when
// out receives the mirror direction instead.
int Refract(double n_in, double n_out, const Vector& incident, const Vector& normal, Vector* out);

// The mirror image of direction about normal (which faces against direction); direction itself
// for a ray that grazes the surface.
Vector ReflectedDirection(const Vector& direction, const Vector& normal);

// The share of haze at a distance: 1 - (1 - haze_factor)^distance; a haze_factor above 1 acts
// as 1.
double HazeShare(double haze_factor, double distance);

}  // namespace veltra
