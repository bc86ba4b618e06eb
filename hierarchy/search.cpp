#include "hierarchy/search.h"

namespace veltra {

// A plain walk over every object; the best-first search replaces it.
SceneIndex BuildSceneIndex(const SceneObject* root) { return SceneIndex{root}; }

int IntersectScene(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, SearchScratch& scratch) {
  scratch.pending.clear();
  if (index.root != nullptr) scratch.pending.push_back(index.root);
  double best = limit;
  int found = 0;
  while (!scratch.pending.empty()) {
    const SceneObject* node = scratch.pending.back();
    scratch.pending.pop_back();
    if (node == skip) continue;
    if (node->kind == KIND_GROUP) {
      for (const SceneObject* child = node->children->first; child != nullptr; child = child->next) {
        scratch.pending.push_back(child);
      }
      continue;
    }
    Hit candidate;
    if (node->operations->intersect(*node, ray, candidate) && candidate.distance < best) {
      best = candidate.distance;
      hit = candidate;
      found = 1;
    }
  }
  return found;
}

bool IsBlocked(const SceneIndex& index, const Ray& ray, double limit, const SceneObject* skip,
               SearchScratch& scratch) {
  Hit hit;
  return IntersectScene(index, ray, limit, hit, skip, scratch) != 0;
}

}  // namespace veltra
