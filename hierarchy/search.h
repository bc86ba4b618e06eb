// Nearest-hit search through the bounding hierarchy.
#pragma once

#include <vector>

#include "core/ray.h"
#include "objects/object.h"

namespace veltra {

// The hierarchy in the form the search walks. Built once after the hierarchy, read by any
// number of threads at once.
struct SceneIndex {
  const SceneObject* root = nullptr;
};

// Per-thread working storage of the search, reused from one search to the next.
struct SearchScratch {
  std::vector<const SceneObject*> pending;
};

SceneIndex BuildSceneIndex(const SceneObject* root);

// Nearest object the ray meets strictly nearer than limit, never testing skip. Fills hit and
// returns 1, or returns 0.
int IntersectScene(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, SearchScratch& scratch);

// Whether any object other than skip meets the ray strictly nearer than limit: the same answer
// as IntersectScene, found without looking for the nearest.
bool IsBlocked(const SceneIndex& index, const Ray& ray, double limit, const SceneObject* skip,
               SearchScratch& scratch);

}  // namespace veltra
