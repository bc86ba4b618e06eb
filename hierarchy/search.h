// Nearest-hit search through the bounding hierarchy: a best-first walk that always opens the
// box the ray enters first and stops once the nearest waiting box starts beyond the best hit.
#pragma once

#include <cstdint>
#include <limits>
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

// The object node that last blocked a shadow ray towards one light, kept by the tracing thread:
// neighbouring shadow rays are mostly blocked by the same object, so IsBlocked tries it first.
struct BlockerHint {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t node = kNone;  // index in SceneIndex::nodes
};

// Whether any object other than skip meets the ray strictly nearer than limit: the answer
// IntersectScene gives, found by stopping at the first such object. With a hint it tries the
// hinted object first (the answer stays the same) and remembers the object that blocked.
bool IsBlocked(const SceneIndex& index, const Ray& ray, double limit, const SceneObject* skip,
               SearchScratch& scratch, BlockerHint* hint = nullptr);

// ---- Pieces of the search ------------------------------------------------------------------

// What the slab test needs of a ray, worked out once per ray.
struct RaySlabs {
  double origin[3];
  // 1 / direction, or NaN on an axis whose direction is exactly 0: every product with a NaN is
  // NaN, and BoxEntry's comparisons then leave that axis without effect.
  double inverse[3];
};

inline RaySlabs MakeRaySlabs(const Ray& ray) {
  const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  RaySlabs slabs{{ray.origin.x, ray.origin.y, ray.origin.z}, {0.0, 0.0, 0.0}};
  for (int axis = 0; axis < 3; ++axis) {
    slabs.inverse[axis] = direction[axis] != 0.0 ? 1.0 / direction[axis]
                                                 : std::numeric_limits<double>::quiet_NaN();
  }
  return slabs;
}

// Slab test of the node's box: sets near to the distance at which the ray enters it and
// returns true when the ray meets it before far_limit and leaves it no sooner than the
// tolerance. An axis along which the direction is exactly 0 rejects nothing.
//
// near only grows and far only shrinks from one axis to the next (neither becomes NaN unless
// far_limit is), so testing near <= far and far >= tolerance once after the last axis gives
// the answer that testing them after every axis would; the selects compile without branches.
inline bool BoxEntry(const IndexNode& node, double far_limit, const RaySlabs& slabs, double& near) {
  near = -kFar;
  double far = far_limit;
  for (int axis = 0; axis < 3; ++axis) {
    const double t1 = (node.bounds_min[axis] - slabs.origin[axis]) * slabs.inverse[axis];
    const double t2 = (node.bounds_max[axis] - slabs.origin[axis]) * slabs.inverse[axis];
    // When t1 < t2 fails (also for a NaN) the ray leaves at t1 and enters at t2.
    const bool ordered = t1 < t2;
    const double leave = ordered ? t2 : t1;
    const double enter = ordered ? t1 : t2;
    far = leave < far ? leave : far;
    near = enter > near ? enter : near;
  }
  return near <= far && far >= kTolerance;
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
