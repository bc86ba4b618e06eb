// Objects for the hierarchy tests: boxes that report a hit at a fixed distance for every ray
// that reaches them, so that a test decides exactly which box the search opens and what it
// finds there, and a description of a tree for comparing shapes.
#pragma once

#include <map>
#include <string>

#include "core/ray.h"
#include "scene/object.h"

namespace veltra::testing {

struct FixedHitObject : SceneObject {
  double distance = 0.0;
};

inline int IntersectFixedHit(const SceneObject& object, const Ray&, Hit& hit) {
  hit.distance = static_cast<const FixedHitObject&>(object).distance;
  hit.entering = 1;
  hit.object = &object;
  return 1;
}

inline constexpr ObjectOperations kFixedHitOperations = {IntersectFixedHit, nullptr, nullptr};

// Adds an object with this box to the object list; any ray that reaches it hits it at distance.
inline FixedHitObject* AddFixedHit(ObjectLists& lists, const Vector& min, const Vector& max,
                                   double distance = 1.0) {
  FixedHitObject* object = lists.store.Make<FixedHitObject>();
  object->kind = KIND_SPHERE;
  object->operations = &kFixedHitOperations;
  object->bounds_min = min;
  object->bounds_max = max;
  object->distance = distance;
  AddObject(lists, object);
  return object;
}

// A point-sized box at (x, y, z).
inline FixedHitObject* AddPoint(ObjectLists& lists, double x, double y = 0.0, double z = 0.0) {
  return AddFixedHit(lists, {x, y, z}, {x, y, z});
}

// The tree under item written with the given names for objects and parentheses for groups,
// children in chain order: "(e (a b c d))".
inline std::string DescribeTree(const SceneObject* item,
                                const std::map<const SceneObject*, std::string>& names) {
  if (item == nullptr) return "null";
  if (item->kind != KIND_GROUP) {
    const auto found = names.find(item);
    return found == names.end() ? "?" : found->second;
  }
  std::string text = "(";
  for (const SceneObject* child = FirstChild(*item); child != nullptr; child = child->next) {
    if (child != FirstChild(*item)) text += " ";
    text += DescribeTree(child, names);
  }
  return text + ")";
}

}  // namespace veltra::testing
