// Nearest-hit search through the bounding hierarchy: a best-first walk that always opens the
// box the ray enters first and stops once the nearest waiting box starts beyond the best hit.
#pragma once

#include <vector>

#include "core/constants.h"
#include "core/ray.h"
#include "hierarchy/scene_index.h"
#include "hierarchy/search_queue.h"
#include "objects/object.h"

namespace veltra {

// Per-thread working storage of the search, reused from one search to the next.
struct SearchScratch {
  PriorityQueue queue;                    // IntersectScene's queue
  std::vector<const IndexNode*> pending;  // IsBlocked's groups still to open
};

// Nearest object the ray meets strictly nearer than limit, never testing skip (a geometric
// object, or null). Copies the accepted hit into hit and returns 1, or returns 0 (hit untouched).
int IntersectScene(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, SearchScratch& scratch);

// Whether any object other than skip meets the ray strictly nearer than limit: the answer
// IntersectScene gives, found by stopping at the first such object.
bool IsBlocked(const SceneIndex& index, const Ray& ray, double limit, const SceneObject* skip,
               SearchScratch& scratch);

// ---- Pieces of the search ------------------------------------------------------------------

// What the slab test needs of a ray, worked out once per ray.
struct RaySlabs {
  double origin[3];
  double direction[3];
  double inverse[3];  // 1 / direction, for the axes whose direction is not 0
};

inline RaySlabs MakeRaySlabs(const Ray& ray) {
  RaySlabs slabs{{ray.origin.x, ray.origin.y, ray.origin.z},
                 {ray.direction.x, ray.direction.y, ray.direction.z},
                 {0.0, 0.0, 0.0}};
  for (int axis = 0; axis < 3; ++axis) {
    if (slabs.direction[axis] != 0.0) slabs.inverse[axis] = 1.0 / slabs.direction[axis];
  }
  return slabs;
}

// Slab test of the node's box: sets near to the distance at which the ray enters it and
// returns true when the ray meets it before far_limit and leaves it no sooner than the
// tolerance. An axis along which the direction is exactly 0 rejects nothing.
inline bool BoxEntry(const IndexNode& node, double far_limit, const RaySlabs& slabs, double& near) {
  near = -kFar;
  double far = far_limit;
  for (int axis = 0; axis < 3; ++axis) {
    if (slabs.direction[axis] != 0.0) {
      const double t1 = (node.bounds_min[axis] - slabs.origin[axis]) * slabs.inverse[axis];
      const double t2 = (node.bounds_max[axis] - slabs.origin[axis]) * slabs.inverse[axis];
      if (t1 < t2) {
        if (t2 < far) far = t2;
        if (t1 > near) near = t1;
      } else {
        if (t1 < far) far = t1;
        if (t2 > near) near = t2;
      }
    }
    if (!(near <= far)) return false;
    if (!(far >= kTolerance)) return false;
  }
  return true;
}

// Queues the node with its entry distance when the ray meets its box in time; returns whether
// it did.
inline bool PushIfBoxHit(const IndexNode& node, double far_limit, const RaySlabs& slabs,
                         PriorityQueue& queue) {
  double near;
  if (!BoxEntry(node, far_limit, slabs, near)) return false;
  QueuePush(near, &node, queue);
  return true;
}

}  // namespace veltra
