#include "hierarchy/search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/fatal.h"
#include "objects/intersect.h"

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
  if (IntersectObject(object, ray, candidate) && candidate.distance < limit) {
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
  return IntersectObject(object, ray, candidate) && candidate.distance < limit;
}

// Calls visit(child, near) for every child of the group (entered at group_near) that the ray
// meets before the limit, the skipped object aside, in their index order, with the distance
// at which the ray enters the child's box; stops at the first call that returns true and
// returns true then. The far limit stays the search's limit, not the best distance so far; a
// box equal to the group's passes as the group's did, entered at the same distance.
template <BoxWidth kWidth, class Visit>
[[gnu::always_inline]] inline bool VisitChildren(const SceneIndex& index, const IndexNode& group,
                                                 double group_near, double limit,
                                                 const RaySlabs& slabs, const SceneObject* skip,
                                                 Visit&& visit) {
  const IndexNode* child = index.children(group);
  const std::uint32_t count = group.child_count();
#if defined(__SSE2__)
  if constexpr (kWidth == BoxWidth::kAvx2) {
    const WideBoxes* boxes = index.wide_children(group);
    for (std::uint32_t first = 0; first < count; first += 4, ++boxes) {
      alignas(32) double nears[4];
      const unsigned passes = WideBoxEntries(*boxes, limit, slabs, nears);
      const std::uint32_t lanes = std::min<std::uint32_t>(4, count - first);
      for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        const IndexNode& node = child[first + lane];
        if (!node.is_group() && node.object() == skip) continue;
        double near = group_near;
        if (!node.same_box_as_group()) {
          if ((passes >> lane & 1u) == 0) continue;
          near = nears[lane];
        }
        if (visit(node, near)) return true;
      }
    }
    return false;
  }
#endif
  for (const IndexNode* end = child + count; child != end; ++child) {
    if (!child->is_group() && child->object() == skip) continue;
    double near = group_near;
    if (!child->same_box_as_group() && !BoxEntry(*child, limit, slabs, near)) continue;
    if (visit(*child, near)) return true;
  }
  return false;
}

// Queues every child of the group that the ray meets before the limit (see VisitChildren).
template <BoxWidth kWidth>
[[gnu::always_inline]] inline void QueueChildren(const SceneIndex& index, const IndexNode& group,
                                                 double group_near, double limit, const RaySlabs& slabs,
                                                 const SceneObject* skip, SearchHeap& heap) {
  VisitChildren<kWidth>(index, group, group_near, limit, slabs, skip,
                        [&](const IndexNode& child, double near) {
                          heap.Push(near, &child);
                          // A queued node is likely to be opened soon: start fetching what
                          // that will read.
                          if (child.is_group()) {
                            __builtin_prefetch(index.children(child));
                            if constexpr (kWidth == BoxWidth::kAvx2) {
                              __builtin_prefetch(index.wide_children(child));
                            }
                          } else {
                            __builtin_prefetch(child.object());
                          }
                          return false;
                        });
}

// The nearest hit, with the children of each group tested at the given width.
template <BoxWidth kWidth>
[[gnu::always_inline]] inline int NearestHit(const SceneIndex& index, const IndexNode& root,
                                             const Ray& ray, double limit, Hit& hit,
                                             const SceneObject* skip, SearchScratch& scratch) {
  const RaySlabs slabs = MakeRaySlabs(ray);
  double root_near;
  if (!BoxEntry(root, limit, slabs, root_near)) return 0;
  SearchHeap heap(scratch.queue);
  double best = limit;
  bool found = false;
  // One scratch hit for the whole search, as the intersect operations may leave a miss partly
  // written; only an accepted hit is copied out.
  Hit candidate;
  candidate.entering = 0;

  // Queued alone, the root would be taken straight back (it is never entered beyond the
  // limit), so its children are queued at once.
  QueueChildren<kWidth>(index, root, root_near, limit, slabs, skip, heap);
  while (!heap.empty()) {
    double key;
    const IndexNode* node;
    heap.Pop(key, node);
    if (key > best) break;
    if (node->is_group()) {
      QueueChildren<kWidth>(index, *node, key, limit, slabs, skip, heap);
      continue;
    }
    const SceneObject& object = *node->object();
    if (IntersectObject(object, ray, candidate) && candidate.distance < best) {
      best = candidate.distance;
      found = true;
      CopyHit(candidate, hit);
    }
  }
  return found ? 1 : 0;
}

int NearestHitSse2(const SceneIndex& index, const IndexNode& root, const Ray& ray, double limit,
                   Hit& hit, const SceneObject* skip, SearchScratch& scratch) {
  return NearestHit<BoxWidth::kSse2>(index, root, ray, limit, hit, skip, scratch);
}

[[gnu::target("avx2")]] int NearestHitAvx2(const SceneIndex& index, const IndexNode& root,
                                           const Ray& ray, double limit, Hit& hit,
                                           const SceneObject* skip, SearchScratch& scratch) {
  return NearestHit<BoxWidth::kAvx2>(index, root, ray, limit, hit, skip, scratch);
}

// Whether any object but skip blocks the ray before the limit, the groups' children tested at
// the given width.
template <BoxWidth kWidth>
[[gnu::always_inline]] inline bool AnyBlocker(const SceneIndex& index, const IndexNode& root,
                                              const Ray& ray, const RaySlabs& slabs, double limit,
                                              const SceneObject* skip, SearchScratch& scratch,
                                              BlockerHint* hint) {
  double near;
  if (!BoxEntry(root, limit, slabs, near)) return false;
  Hit candidate;
  candidate.entering = 0;
  try {
    PendingGroups pending(scratch.pending);
    pending.Push(&root);
    while (!pending.empty()) {
      const IndexNode* group = pending.Pop();
      // The entry distance of a group does not matter here: near is passed on unused.
      const bool blocked = VisitChildren<kWidth>(
          index, *group, near, limit, slabs, skip, [&](const IndexNode& child, double) {
            if (child.is_group()) {
              pending.Push(&child);
              __builtin_prefetch(index.children(child));
              return false;
            }
            const SceneObject& object = *child.object();
            if (!IntersectObject(object, ray, candidate) || !(candidate.distance < limit)) {
              return false;
            }
            if (hint != nullptr) hint->node = static_cast<std::uint32_t>(&child - index.nodes.data());
            return true;
          });
      if (blocked) return true;
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return false;
}

bool AnyBlockerSse2(const SceneIndex& index, const IndexNode& root, const Ray& ray,
                    const RaySlabs& slabs, double limit, const SceneObject* skip,
                    SearchScratch& scratch, BlockerHint* hint) {
  return AnyBlocker<BoxWidth::kSse2>(index, root, ray, slabs, limit, skip, scratch, hint);
}

[[gnu::target("avx2")]] bool AnyBlockerAvx2(const SceneIndex& index, const IndexNode& root,
                                            const Ray& ray, const RaySlabs& slabs, double limit,
                                            const SceneObject* skip, SearchScratch& scratch,
                                            BlockerHint* hint) {
  return AnyBlocker<BoxWidth::kAvx2>(index, root, ray, slabs, limit, skip, scratch, hint);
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
  if (!index.wide.empty()) return NearestHitAvx2(index, *root, ray, limit, hit, skip, scratch);
  return NearestHitSse2(index, *root, ray, limit, hit, skip, scratch);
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
  if (!index.wide.empty()) return AnyBlockerAvx2(index, *root, ray, slabs, limit, skip, scratch, hint);
  return AnyBlockerSse2(index, *root, ray, slabs, limit, skip, scratch, hint);
}

}  // namespace veltra
