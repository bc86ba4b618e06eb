// A small scene to trace in the render tests: spheres with their own surfaces, lights, and the
// index and tracing context over them.
#pragma once

#include "core/random.h"
#include "hierarchy/scene_index.h"
#include "hierarchy/search.h"
#include "objects/sphere.h"
#include "render/context.h"
#include "scene/light.h"
#include "scene/scene.h"
#include "scene/surface.h"

namespace veltra::testing {

struct RenderFixture {
  // A sphere with its own copy of surface, on the object list.
  Sphere* AddSphere(const Vector& center, double radius, const Surface& surface);
  // A sphere with its own surface that the index will not hold: a shaded object for calls of
  // Shade that nothing can hit.
  Sphere* LooseSphere(const Surface& surface);
  // A light at the head of the light list; direction is scaled to unit length.
  Light* AddLight(const LightFields& fields);
  // Builds the hierarchy and the index over the objects. Call after the last object and before
  // tracing.
  void Finish();

  Scene scene;
  SceneIndex index;
  RenderView view{&scene, &index, {}, {}};
  Rand15 random;
  SearchScratch scratch;
  TraceContext trace{view, random, scratch};
};

// A light of this colour at this position, with no attenuation unless given.
LightFields PointLight(const Vector& position, const Color& color,
                       int attenuation = kAttenuationNone);

}  // namespace veltra::testing
