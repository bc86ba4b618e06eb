// Helpers for the tests of the object kinds: running a block parser on a script, intersecting
// a table of rays, printing, and sending random rays at random instances of a kind.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <string>

#include "core/random.h"
#include "core/ray.h"
#include "core/vector.h"
#include "scene/object.h"
#include "support/object_properties.h"
#include "support/test_support.h"

namespace veltra::testing {

// ---- Blocks ---------------------------------------------------------------------------------

using BlockParser = void (*)(ParseContext& context);

// A block that must fail: its text after the keyword, the message and the line of the failure.
struct BlockErrorCase {
  std::string text;
  std::string message;
  int line;
};

// Feeds text to the fixture and runs the parser, as the loader does after the block's keyword.
// Returns the object that the block put at the head of the object list.
const SceneObject& ParseBlock(ParseFixture& fixture, BlockParser parse, const std::string& text);

// ParseBlock, with the object seen as the record of its kind.
template <class Kind>
const Kind& ParseBlockAs(ParseFixture& fixture, BlockParser parse, const std::string& text) {
  return static_cast<const Kind&>(ParseBlock(fixture, parse, text));
}

// Runs the parser on the case's text in a fresh fixture and checks its script error, and that
// the block left nothing behind: no object, nothing taken from the store, no block counted.
void ExpectBlockError(BlockParser parse, const BlockErrorCase& error);

// ---- Rays -----------------------------------------------------------------------------------

// A ray with a unit direction.
inline Ray MakeRay(const Vector& origin, const Vector& direction) {
  return Ray{origin, Normalized(direction)};
}

inline bool IsFinite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether the object reports a hit for the ray; fills hit.
inline bool Hits(const SceneObject& object, const Ray& ray, Hit& hit) {
  hit = Hit{};
  return object.operations->intersect(object, ray, hit) == 1;
}

// A ray, its direction used as given, and the answer: 1 with the distance for a hit, else 0.
struct RayCase {
  const char* name;
  Vector origin;
  Vector direction;
  int hit;
  double distance;
};

// What an intersection leaves in the hit record when the ray misses.
enum class MissRecord {
  kAnything,         // the record may have been partly written
  kEnteringCleared,  // the entering flag is 0
  kUntouched,        // the record is as it was
};

// What every case of a table is checked against besides its own answer.
struct RayChecks {
  int entering;      // the entering flag of every hit
  double tolerance;  // on the distance of a hit; 0 asks for the exact value
  MissRecord on_miss;
};

// Intersects the object with each case's ray through its operation table and checks the
// result; on a hit the distance, the entering flag and the object recorded.
void ExpectRayCases(const SceneObject& object, std::span<const RayCase> cases,
                    const RayChecks& checks);

// ---- Print ----------------------------------------------------------------------------------

// Prints the object through its operation table and checks the text and that the result is the
// number of characters printed.
void ExpectPrint(const SceneObject& object, const std::string& expected);

// ---- Random instances -----------------------------------------------------------------------

// An object made for a property check and its surface residual.
struct RandomInstance {
  const SceneObject* object;
  SurfaceResidual residual;
};

// Makes the instance-th object of a property check in lists from the generator.
using InstanceMaker =
    std::function<RandomInstance(int instance, ObjectLists& lists, Rand15& random)>;

// Makes instances objects, each in lists of its own, and runs CheckRandomRays on each with the
// same generator; returns the totals.
PropertyReport CheckRandomInstances(int instances, double extent, int rays, Rand15& random,
                                    const InstanceMaker& make);

}  // namespace veltra::testing
