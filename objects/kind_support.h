// Helpers shared by the object kinds: adding a created object to the scene, printing a
// description, and scaling a direction to unit length.
#pragma once

#include <new>

#include "core/console.h"
#include "core/vector.h"
#include "objects/object.h"
#include "scene/parse_context.h"

namespace veltra {

// Runs create(lists), then gives the new object its copy of the current surface. Running out of
// memory in either step ends the load with " memory allocation failed".
template <class Create>
void AddCreatedObject(ParseContext& context, Create create) {
  try {
    SceneObject* object = create(context.scene.lists);
    CopySurface(context, *object);
  } catch (const std::bad_alloc&) {
    ParseError(context.scanner, " memory allocation failed");
  }
}

// Prints like printf through the console and returns the number of characters written.
int PrintFormatted(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// v scaled to unit length with Normalize. When the squared length of a finite v leaves the range
// of doubles (a very short or very long v), v is first scaled exactly by a power of two so that
// the result is still a unit vector. The zero vector stays zero; non-finite input is normalised
// as it is.
Vector UnitVector(Vector v);

}  // namespace veltra
