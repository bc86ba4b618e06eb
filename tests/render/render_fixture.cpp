/*
 * Fills a scene's object and light lists for the render tests, then turns the finished object list
 * into the index that rays are traced against.
 */
#include "render/render_fixture.h"

#include "core/console.h"
#include "hierarchy/hierarchy.h"
#include "scene/light_block.h"

namespace veltra::testing {
namespace {

const Surface* StoreSurface(ObjectLists& lists, const Surface& surface) {
  // The copy lives in the lists' store, so the caller's surface may be a local that changes or
  // goes away afterwards.
  Surface* copy = lists.store.Make<Surface>();
  *copy = surface;
  return copy;
}

}  // namespace

Sphere* RenderFixture::AddSphere(const Vector& center, double radius, const Surface& surface) {
  Sphere* sphere = CreateSphere(scene.lists, center, radius);
  sphere->operations =
      &OperationsWithSurface(scene.lists, *sphere->operations, StoreSurface(scene.lists, surface));
  return sphere;
}

Sphere* RenderFixture::LooseSphere(const Surface& surface) {
  Sphere* sphere = AddSphere({0.0, 0.0, -1000.0}, 1.0, surface);
  // Relies on the new sphere being the list head; were it appended instead, this would drop the
  // earlier objects.
  scene.lists.objects = sphere->next;  // off the list again: the index never sees it
  sphere->next = nullptr;
  --scene.lists.object_count;
  return sphere;
}

Light* RenderFixture::AddLight(const LightFields& fields) {
  // Messages from CreateLight are captured here and discarded on return.
  Console console = Console::Capturing();
  return CreateLight(scene.lists, console, fields);
}

void RenderFixture::Finish() {
  BuildHierarchy(scene.lists, kDefaultGroupSize);
  // Reads the list head only after BuildHierarchy has run, so the index covers the grouped list.
  index = BuildSceneIndex(scene.lists.objects);
}

LightFields PointLight(const Vector& position, const Color& color, int attenuation) {
  LightFields light;
  light.position = position;
  light.color = color;
  light.attenuation_type = attenuation;
  return light;
}

}  // namespace veltra::testing
