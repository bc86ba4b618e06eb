#include "hierarchy/search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/fatal.h"

namespace veltra {
namespace {

// Copies an accepted hit field by field: the intersect operation has just written them one by
// one, and a copy of the whole record would read them back in wider loads, which wait until
// those stores retire.
inline void CopyHit(const Hit& from, Hit& to) {
  to.distance = from.distance;
  to.entering = from.entering;
  to.object = from.object;
}

// A scene of one object has no boxes to walk: the object itself is the only candidate.
int IntersectLoneObject(const SceneObject& object, const Ray& ray, double limit, Hit& hit,
                        const SceneObject* skip) {
  if (&object == skip) return 0;
  Hit candidate;
  if (object.operations->intersect(object, ray, candidate) && candidate.distance < limit) {
    CopyHit(candidate, hit);
    return 1;
  }
  return 0;
}

// Whether the ray's slab distances grow (or shrink) with the bound on every axis, never NaN,
// so that a box holding another is entered no later and left no sooner: true when the origin
// is finite and every inverse finite and not 0 (an infinite bound times 0 would be NaN). NaN
// inverses, of zero directions, leave an axis out for every box alike.
bool SlabsAreMonotonic(const RaySlabs& slabs) {
#if defined(__SSE2__)
  // The same tests two lanes wide, without a branch: |x| < infinity is false for NaN as
  // isfinite is, and the "not equal" comparisons are true for NaN as the negated tests are.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d zero = _mm_setzero_pd();
  const __m128d origin = _mm_loadu_pd(slabs.origin);
  const __m128d inverse = _mm_loadu_pd(slabs.inverse);
  const __m128d origin_z = _mm_load_sd(slabs.origin + 2);
  const __m128d inverse_z = _mm_load_sd(slabs.inverse + 2);
  const __m128d good = _mm_and_pd(
      _mm_cmplt_pd(_mm_and_pd(origin, magnitude), infinity),
      _mm_and_pd(_mm_cmpneq_pd(_mm_and_pd(inverse, magnitude), infinity), _mm_cmpneq_pd(inverse, zero)));
  const __m128d good_z = _mm_and_pd(
      _mm_cmplt_sd(_mm_and_pd(origin_z, magnitude), infinity),
      _mm_and_pd(_mm_cmpneq_sd(_mm_and_pd(inverse_z, magnitude), infinity), _mm_cmpneq_sd(inverse_z, zero)));
  return _mm_movemask_pd(good) == 3 && (_mm_movemask_pd(good_z) & 1) != 0;
#else
  for (int axis = 0; axis < 3; ++axis) {
    const double inverse = slabs.inverse[axis];
    if (!std::isfinite(slabs.origin[axis]) || std::isinf(inverse) || inverse == 0.0) return false;
  }
  return true;
#endif
}

// Whether the hinted object blocks the ray, tested as the walk would test it. When the boxes
// nest, an object passing its slab test has every group above it passing too, so the walk
// would reach it and answer true as well; a false here only sends the ray on to the walk.
bool HintedObjectBlocks(const SceneIndex& index, const BlockerHint& hint, const Ray& ray,
                        const RaySlabs& slabs, double limit, const SceneObject* skip, Hit& candidate) {
  if (hint.node >= index.nodes.size() || !index.boxes_nest) return false;
  const IndexNode& node = index.nodes[hint.node];
  if (node.is_group() || node.object() == skip || !SlabsAreMonotonic(slabs)) return false;
  double near;
  if (!BoxEntry(node, limit, slabs, near)) return false;
  const SceneObject& object = *node.object();
  return object.operations->intersect(object, ray, candidate) && candidate.distance < limit;
}

// Queues every child of the group (entered at group_near) that the ray meets before the limit,
// the skipped object aside, in their index order.
[[gnu::always_inline]] inline void QueueChildren(const SceneIndex& index, const IndexNode& group,
                                                 double group_near, double limit, const RaySlabs& slabs,
                                                 const SceneObject* skip, PriorityQueue& queue) {
  const IndexNode* child = index.children(group);
  const IndexNode* end = child + group.child_count();
  for (; child != end; ++child) {
    const bool is_group = child->is_group();
    if (!is_group && child->object() == skip) continue;
    // The far limit stays the search's limit, not the best distance so far; a box equal to the
    // group's passes as the group's did, entered at the same distance.
    double near = group_near;
    if (!child->same_box_as_group() && !BoxEntry(*child, limit, slabs, near)) continue;
    QueuePush(near, child, queue);
    // A queued node is likely to be opened soon: start fetching what that will read.
    if (is_group) {
      __builtin_prefetch(index.children(*child));
    } else {
      __builtin_prefetch(child->object());
    }
  }
}

}  // namespace

void GrowQueue(PriorityQueue& queue) {
  try {
    const std::size_t capacity = std::max(kQueueCapacity, 2 * queue.capacity());
    queue.keys.resize(capacity);
    queue.nodes.resize(capacity);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
}

void EmptyQueue() {
  throw FatalError(kExitFatal, FatalStream::kOutput,
                   " Priority queue is empty, dying...\n Please use the -pqs or --pqsize switch to "
                   "increase the priority queue size\n");
}

int IntersectScene(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, SearchScratch& scratch) {
  const IndexNode* root = index.root();
  if (root == nullptr) return 0;
  if (!root->is_group()) return IntersectLoneObject(*root->object(), ray, limit, hit, skip);

  const RaySlabs slabs = MakeRaySlabs(ray);
  double root_near;
  if (!BoxEntry(*root, limit, slabs, root_near)) return 0;
  PriorityQueue& queue = scratch.queue;
  queue.fill = 0;
  double best = limit;
  bool found = false;
  // One scratch hit for the whole search, as the intersect operations may leave a miss partly
  // written; only an accepted hit is copied out.
  Hit candidate;
  candidate.entering = 0;

  // Queued alone, the root would be taken straight back (it is never entered beyond the
  // limit), so its children are queued at once.
  QueueChildren(index, *root, root_near, limit, slabs, skip, queue);
  while (queue.fill > 0) {
    double key;
    const IndexNode* node;
    QueuePop(key, node, queue);
    if (key > best) break;
    if (node->is_group()) {
      QueueChildren(index, *node, key, limit, slabs, skip, queue);
      continue;
    }
    const SceneObject& object = *node->object();
    if (object.operations->intersect(object, ray, candidate) && candidate.distance < best) {
      best = candidate.distance;
      found = true;
      CopyHit(candidate, hit);
    }
  }
  return found ? 1 : 0;
}

bool IsBlocked(const SceneIndex& index, const Ray& ray, double limit, const SceneObject* skip,
               SearchScratch& scratch, BlockerHint* hint) {
  const IndexNode* root = index.root();
  if (root == nullptr) return false;
  if (!root->is_group()) {
    Hit unused;
    return IntersectLoneObject(*root->object(), ray, limit, unused, skip) != 0;
  }

  // Until it finds a hit, the nearest-hit search opens every box it queues, in whatever order:
  // so any object met before the limit, in boxes passing the same tests, gives its answer.
  const RaySlabs slabs = MakeRaySlabs(ray);
  Hit candidate;
  candidate.entering = 0;
  if (hint != nullptr && HintedObjectBlocks(index, *hint, ray, slabs, limit, skip, candidate)) return true;
  std::vector<const IndexNode*>& pending = scratch.pending;
  pending.clear();
  double near;
  if (!BoxEntry(*root, limit, slabs, near)) return false;
  try {
    pending.push_back(root);
    while (!pending.empty()) {
      const IndexNode* group = pending.back();
      pending.pop_back();
      const IndexNode* child = index.children(*group);
      const IndexNode* end = child + group->child_count();
      for (; child != end; ++child) {
        if (child->is_group()) {
          if (child->same_box_as_group() || BoxEntry(*child, limit, slabs, near)) {
            pending.push_back(child);
            __builtin_prefetch(index.children(*child));
          }
          continue;
        }
        const SceneObject& object = *child->object();
        if (&object == skip) continue;
        if (!child->same_box_as_group() && !BoxEntry(*child, limit, slabs, near)) continue;
        if (object.operations->intersect(object, ray, candidate) && candidate.distance < limit) {
          if (hint != nullptr) hint->node = static_cast<std::uint32_t>(child - index.nodes.data());
          return true;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return false;
}

}  // namespace veltra
