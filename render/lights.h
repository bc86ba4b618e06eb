// What one light delivers at a point: the ray towards it, the shadow test, the spot cone and
// the fall-off with distance.
#pragma once

#include "core/color.h"
#include "core/ray.h"
#include "core/vector.h"
#include "render/context.h"
#include "scene/light.h"

namespace veltra {

// Fills ray with the point as origin and the unit direction towards the light's position, and
// returns the distance to the light. At distance 0 the direction is left the zero vector: the
// light then lights nothing at that point.
double LightRay(const Light& light, const Vector& point, Ray& ray);

// The shadow tests take from_point, when given, as the place for what a flat list of the scene
// works out from the shading point the rays start at: empty until the first ray that needs it
// fills it, and then shared by every ray from that point (without it, each ray looks among
// the thread's recent origins).

// The light's colour, or black when any object but skip lies on the ray nearer than distance.
Color SharpShadow(TraceContext& trace, const Light& light, const SceneObject* skip, const Ray& ray,
                  double distance, FlatOrigins::Slot* from_point = nullptr);

// The light's colour times the fraction of `samples` jittered rays, aimed within about `radius`
// of the light's centre, that reach it. Draws three random numbers per ray.
Color SmoothShadow(TraceContext& trace, const Light& light, const SceneObject* skip, const Ray& ray,
                   double distance, FlatOrigins::Slot* from_point = nullptr);

// SmoothShadow for smooth lights, SharpShadow for the others.
Color ShadowedLight(TraceContext& trace, const Light& light, const SceneObject* skip,
                    const Ray& ray, double distance, FlatOrigins::Slot* from_point = nullptr);

// Whether a spot light reaches along light_direction (the light ray's direction) at all; when it
// does, factor receives 1 inside the inner cone, 0 on the outer cone and a linear blend in the
// cosine between them.
bool SpotFactor(const Light& light, const Vector& light_direction, double* factor);

// 1/d, 1/d² or 1, by the light's attenuation type.
double AttenuationFactor(const Light& light, double distance);

// direction + scale * offset, normalised; direction itself when that sum has no usable length
// (zero, infinite or NaN).
Vector JitteredDirection(const Vector& direction, double scale, const Vector& offset);

// A vector towards a random point of the cube of half-side 0.5, normalised. Draws x, y, z.
Vector RandomCubeDirection(Rand15& random);

}  // namespace veltra
