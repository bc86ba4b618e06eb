// Helpers shared by the object kinds: reading block parameters, making and adding a created
// object, recording a hit, printing a description, and scaling a direction to unit length.
#pragma once

#include <new>

#include "core/console.h"
#include "core/ray.h"
#include "core/vector.h"
#include "scene/object.h"
#include "scene/parse_context.h"

namespace veltra {

// ---- Block parameters -----------------------------------------------------------------------

// A value of a block and how many times the block gave it.
template <class T>
struct BlockParameter {
  T value{};
  int count = 0;
};

// Read the value that follows the current token into parameter and count it.
void ReadParameter(Scanner& scanner, BlockParameter<Vector>& parameter);
void ReadParameter(Scanner& scanner, BlockParameter<double>& parameter);

// ---- Creation -------------------------------------------------------------------------------

// A value-initialised record of a kind in the store, with its kind code and operation table.
template <class Kind>
Kind* NewObject(ObjectLists& lists, ObjectKind kind, const ObjectOperations& operations) {
  Kind* object = lists.store.Make<Kind>();
  object->kind = kind;
  object->operations = &operations;
  return object;
}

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

// ---- Operations -----------------------------------------------------------------------------

// Fills hit with a hit on object at distance and returns 1, the intersect result for a hit.
inline int RecordHit(const SceneObject& object, double distance, int entering, Hit& hit) {
  hit.distance = distance;
  hit.entering = entering;
  hit.object = &object;
  return 1;
}

// Prints like printf through the console and returns the number of characters written.
int PrintFormatted(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// v scaled to unit length with Normalize. When the squared length of a finite v leaves the range
// of doubles (a very short or very long v), v is first scaled exactly by a power of two so that
// the result is still a unit vector. The zero vector stays zero; non-finite input is normalised
// as it is.
Vector UnitVector(Vector v);

}  // namespace veltra
