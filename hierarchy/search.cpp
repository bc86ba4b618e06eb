#include "hierarchy/search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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

// Whether the hinted object blocks the ray, tested as the walk would test it. When the boxes
// nest, an object passing its slab test has every group above it passing too, so the walk
// would reach it and answer true as well; a false here only sends the ray on to the walk.
bool HintedObjectBlocks(const SceneIndex& index, const BlockerHint& hint, const Ray& ray,
                        const RaySlabs& slabs, double limit, const SceneObject* skip,
                        Hit& candidate) {
  const std::uint32_t place = hint.node;
  if (place >= index.places() || !index.boxes_nest) return false;
  const std::uint64_t item = index.ItemAt(place);
  const SceneObject* object = IndexNode::ObjectOf(item);
  // A padding lane's item is 0: no group, and no object.
  if ((item & IndexNode::kGroupBit) != 0 || object == nullptr || object == skip ||
      !SlabsAreMonotonic(slabs))
    return false;
  double near;
  bool enters;
  if (!index.float_wide.empty()) {
    enters = RecordBoxEntry(*object, limit, slabs, near);
  } else {
    enters = index.wide.empty()
                 ? BoxEntry(index.nodes[place], limit, slabs, near)
                 : LaneBoxEntry(index.wide[place / 4], place % 4, limit, slabs, near);
  }
  if (!enters) return false;
  return IntersectObject(*object, ray, candidate) && candidate.distance < limit;
}

// The object's intersection, called directly where the index holds patches only
// (SceneIndex::patches_only): the record's operations are then not read at all.
template <bool kPatchesOnly>
[[gnu::always_inline]] inline int IntersectItem(const SceneObject& object, const Ray& ray,
                                                Hit& hit) {
  if constexpr (kPatchesOnly) return IntersectPatch(object, ray, hit);
  return IntersectObject(object, ray, hit);
}

// The two forms of the walk. Each names what a queued box leads to (Entry), and calls
// visit(child, k, near) for every child of a group (entered at group_near) that the ray meets
// before the limit, the skipped object aside, in their index order, with the child's position k
// among its group's children (PlaceOf gives its place in the index) and the distance at which
// the ray enters its box; it stops at the first call that
// returns true and returns true then. The far limit stays the search's limit, not the best
// distance so far; a box equal to the group's passes as the group's did, entered at the same
// distance.

// One child at a time, from the nodes.
struct NarrowWalk {
  using Entry = const IndexNode*;

  static Entry Root(const SceneIndex& index) { return index.root(); }
  static bool IsGroup(Entry entry) { return entry->is_group(); }
  static const SceneObject& Object(Entry entry) { return *entry->object(); }
  static BasicQueue<Entry>& Queue(SearchScratch& scratch) { return scratch.queue; }
  static std::vector<Entry>& Pending(SearchScratch& scratch) { return scratch.pending; }

  template <class Visit>
  [[gnu::always_inline]] static bool VisitChildren(const SceneIndex& index, Entry group,
                                                   double group_near, double limit,
                                                   const RaySlabs& slabs, const SceneObject* skip,
                                                   Visit&& visit) {
    const IndexNode* first = index.children(*group);
    const IndexNode* end = first + group->child_count();
    const IndexNode* child = first;
    for (; child != end; ++child) {
      if (!child->is_group() && child->object() == skip) continue;
      double near = group_near;
      if (!child->same_box_as_group() && !BoxEntry(*child, limit, slabs, near)) continue;
      if (visit(Entry{child}, static_cast<std::uint32_t>(child - first), near)) return true;
    }
    return false;
  }

  static std::uint32_t PlaceOf(Entry group, std::uint32_t k) { return group->first_child() + k; }

  // A queued node is likely to be opened soon: start fetching what that will read.
  static void Prefetch(const SceneIndex& index, Entry entry) {
    if (entry->is_group()) {
      __builtin_prefetch(index.children(*entry));
    } else {
      __builtin_prefetch(entry->object());
    }
  }
};

#if defined(__SSE2__)
// A group's children in the exact blocks, four lanes at a time from the lane its item names
// (lane 2 for the second group of a shared block): the lanes past its children may hold another
// group's, or the next bound's, and are never visited.
struct ExactLanes {
  const char* at;

  static constexpr std::size_t kRow = sizeof(WideBoxes::bounds_min[0]);
  static constexpr std::size_t kMax = offsetof(WideBoxes, bounds_max);
  static constexpr std::size_t kItems = offsetof(WideBoxes, items);

  [[gnu::target("avx2")]] unsigned Entries(double far_limit, const RaySlabs& slabs,
                                           double nears[4]) const {
    return LoadedWideBoxEntries(Row(0), Row(kMax), Row(kRow), Row(kMax + kRow), Row(2 * kRow),
                                Row(kMax + 2 * kRow), far_limit, slabs, nears);
  }
  std::uint64_t Item(std::uint32_t lane) const {
    std::uint64_t item;
    std::memcpy(&item, at + kItems + lane * sizeof item, sizeof item);
    return item;
  }
  void Next() { at += sizeof(WideBoxes); }

 private:
  [[gnu::target("avx2")]] __m256d Row(std::size_t offset) const {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(at + offset));
  }
};

// A group's children in the single-precision blocks, from its first block.
struct FloatLanes {
  const FloatBoxes* boxes;

  [[gnu::target("avx2")]] unsigned Entries(double far_limit, const RaySlabs& slabs,
                                           double nears[4]) const {
    return FloatBoxEntries(*boxes, far_limit, slabs, nears);
  }
  std::uint64_t Item(std::uint32_t lane) const { return boxes->items[lane]; }
  void Next() { ++boxes; }
};

// Four children at a time, from their blocks in SceneIndex::wide: an entry is a lane's item,
// whose upper half names the block of a group's first four children (by its offset in units).
struct WideWalk {
  using Entry = std::uint64_t;

  static Entry Root(const SceneIndex& index) { return index.root()->item; }
  static bool IsGroup(Entry entry) { return (entry & IndexNode::kGroupBit) != 0; }
  static const SceneObject& Object(Entry entry) {
    return *reinterpret_cast<const SceneObject*>(
        static_cast<std::uintptr_t>(entry & ~std::uint64_t{7}));
  }
  static BasicQueue<Entry>& Queue(SearchScratch& scratch) { return scratch.wide_queue; }
  static std::vector<Entry>& Pending(SearchScratch& scratch) { return scratch.wide_pending; }
  static ExactLanes Children(const SceneIndex& index, Entry group) {
    return {reinterpret_cast<const char*>(index.wide.data()) +
            (group >> 32) * WideBoxes::kUnitBytes};
  }
  static std::uint32_t PlaceOf(Entry group, std::uint32_t k) {
    return WideBoxes::PlaceAt(static_cast<std::uint32_t>(group >> 32)) + k;
  }

  template <class Visit>
  [[gnu::always_inline]] static bool VisitChildren(const SceneIndex& index, Entry group,
                                                   double group_near, double limit,
                                                   const RaySlabs& slabs, const SceneObject* skip,
                                                   Visit&& visit) {
    return VisitLanes(Children(index, group), group, group_near, limit, slabs, skip, visit);
  }

  // The lanes of a group's blocks in order, of either precision: each child whose box passes
  // (or that shares its group's box) is visited at its entry distance, the skipped object not.
  template <class Lanes, class Visit>
  [[gnu::always_inline]] static bool VisitLanes(Lanes boxes, Entry group, double group_near,
                                                double limit, const RaySlabs& slabs,
                                                const SceneObject* skip, Visit&& visit) {
    const auto count = static_cast<std::uint32_t>(group >> 2) & IndexNode::kMaxChildren;
    for (std::uint32_t first = 0; first < count; first += 4, boxes.Next()) {
      alignas(32) double nears[4];
      const unsigned passes = boxes.Entries(limit, slabs, nears);
      const std::uint32_t lanes = std::min<std::uint32_t>(4, count - first);
      for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        const Entry child = boxes.Item(lane);
        if (!IsGroup(child) && &Object(child) == skip) continue;
        double near = group_near;
        if ((child & IndexNode::kSameBoxBit) == 0) {
          if ((passes >> lane & 1u) == 0) continue;
          near = nears[lane];
        }
        if (visit(child, first + lane, near)) return true;
      }
    }
    return false;
  }

  // The children whose boxes pass, each at its box's entry distance, for the walks that take a
  // group's children in any order and whose boxes are the exact ones or hold them (the
  // depth-first and shadow walks, on rays whose slabs are monotonic where the boxes are in single
  // precision): a child whose box is its group's then passes as its group did, so its box is
  // tested as any other's, and the walk itself tells groups from objects and leaves out the
  // skipped object.
  template <class Walk, class Visit>
  [[gnu::always_inline]] static bool VisitPassing(const SceneIndex& index, Entry group,
                                                  double limit, const RaySlabs& slabs,
                                                  Visit&& visit) {
    auto boxes = Walk::Children(index, group);
    const auto count = static_cast<std::uint32_t>(group >> 2) & IndexNode::kMaxChildren;
    for (std::uint32_t first = 0; first < count; first += 4, boxes.Next()) {
      alignas(32) double nears[4];
      const unsigned passes = boxes.Entries(limit, slabs, nears);
      const std::uint32_t lanes = std::min<std::uint32_t>(4, count - first);
      for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        if ((passes >> lane & 1u) == 0) continue;
        if (visit(boxes.Item(lane), first + lane, nears[lane])) return true;
      }
    }
    return false;
  }

  static void Prefetch(const SceneIndex& index, Entry entry) {
    if (IsGroup(entry)) {
      const char* boxes = Children(index, entry).at;
      __builtin_prefetch(boxes);
      __builtin_prefetch(boxes + 128);
    } else {
      __builtin_prefetch(&Object(entry));
    }
  }
};
#endif

// WideWalk on the single-precision copies of the blocks (SceneIndex::float_wide): a box passes
// wherever its exact box does, sometimes where it does not, and is entered no later. Only for
// walks whose answer those extra boxes cannot change.
struct FloatWalk : WideWalk {
  static const FloatBoxes* Blocks(const SceneIndex& index, Entry group) {
    return index.float_wide.data() + (group >> 32);
  }
  static FloatLanes Children(const SceneIndex& index, Entry group) {
    return {Blocks(index, group)};
  }
  static std::uint32_t PlaceOf(Entry group, std::uint32_t k) {
    return static_cast<std::uint32_t>(group >> 32) * 4 + k;
  }

  template <class Visit>
  [[gnu::always_inline]] static bool VisitChildren(const SceneIndex& index, Entry group,
                                                   double group_near, double limit,
                                                   const RaySlabs& slabs, const SceneObject* skip,
                                                   Visit&& visit) {
    return VisitLanes(Children(index, group), group, group_near, limit, slabs, skip, visit);
  }

  static void Prefetch(const SceneIndex& index, Entry entry) {
    if (IsGroup(entry)) {
      const char* boxes = reinterpret_cast<const char*>(Blocks(index, entry));
      __builtin_prefetch(boxes);
      __builtin_prefetch(boxes + 64);
    } else {
      __builtin_prefetch(&Object(entry));
    }
  }
};

// The single-precision form walked on the exact boxes, read from the records (a group's from
// SceneIndex::group_records): the children met in the same order, entered at the same distances
// bit for bit as WideWalk on the exact blocks, so the same heap and the same hits. Slower (a
// record per lane), for the rays FloatWalk cannot answer.
struct RecordWalk : FloatWalk {
  template <class Visit>
  [[gnu::always_inline]] static bool VisitChildren(const SceneIndex& index, Entry group,
                                                   double group_near, double limit,
                                                   const RaySlabs& slabs, const SceneObject* skip,
                                                   Visit&& visit) {
    const FloatBoxes* boxes = Blocks(index, group);
    const auto count = static_cast<std::uint32_t>(group >> 2) & IndexNode::kMaxChildren;
    for (std::uint32_t k = 0; k < count; ++k) {
      const Entry child = boxes[k / 4].items[k % 4];
      if (!IsGroup(child) && &Object(child) == skip) continue;
      double near = group_near;
      if ((child & IndexNode::kSameBoxBit) == 0 &&
          !RecordBoxEntry(index.ExactBoxOf(child), limit, slabs, near))
        continue;
      if (visit(child, k, near)) return true;
    }
    return false;
  }
};

// The nearest hit, walking the index in the given form.
template <class Walk, bool kPatchesOnly = false>
[[gnu::always_inline]] inline int NearestHit(const SceneIndex& index, const Ray& ray, double limit,
                                             Hit& hit, const SceneObject* skip,
                                             SearchScratch& scratch) {
  const RaySlabs slabs = MakeRaySlabs(ray);
  double root_near;
  if (!BoxEntry(*index.root(), limit, slabs, root_near)) return 0;
  using Entry = typename Walk::Entry;
  BasicSearchHeap<Entry> heap(Walk::Queue(scratch));
  double best = limit;
  bool found = false;
  // One scratch hit for the whole search, as the intersect operations may leave a miss partly
  // written; only an accepted hit is copied out.
  Hit candidate;
  candidate.entering = 0;
  const auto queue = [&](Entry child, std::uint32_t, double near) {
    heap.Push(near, child);
    Walk::Prefetch(index, child);
    return false;
  };

  // Queued alone, the root would be taken straight back (it is never entered beyond the
  // limit), so its children are queued at once.
  Walk::VisitChildren(index, Walk::Root(index), root_near, limit, slabs, skip, queue);
  while (!heap.empty()) {
    double key;
    Entry entry;
    heap.Pop(key, entry);
    if (key > best) break;
    if (Walk::IsGroup(entry)) {
      Walk::VisitChildren(index, entry, key, limit, slabs, skip, queue);
      continue;
    }
    const SceneObject& object = Walk::Object(entry);
    if (IntersectItem<kPatchesOnly>(object, ray, candidate) && candidate.distance < best) {
      best = candidate.distance;
      found = true;
      CopyHit(candidate, hit);
    }
  }
  return found ? 1 : 0;
}

// Whether DepthFirstNearestHit may stand in for NearestHit on this ray (see
// SceneIndex::patches_only): slabs that keep the boxes' order, an origin within the reach and a
// limit that compares.
bool DepthFirstFits(const SceneIndex& index, const Ray& ray, const RaySlabs& slabs, double limit) {
  constexpr double reach = SceneIndex::kPatchesOnlyReach;
  return index.patches_only && limit == limit && std::fabs(ray.origin.x) <= reach &&
         std::fabs(ray.origin.y) <= reach && std::fabs(ray.origin.z) <= reach &&
         SlabsAreMonotonic(slabs);
}

// The nearest hit of NearestHit, found depth first with the nearest child on top of a fixed
// stack and every box entered beyond the best hit so far left out, objects tested as they are
// met. Where DepthFirstFits, every hit lies beyond the entry of its box and of the boxes above
// it, so the boxes left out hold nothing as near, and the nearest hit found is NearestHit's
// unless another object is hit at just the same distance: which of the two NearestHit reports
// depends on the order its heap opens them in. Returns 1 or 0 as NearestHit would, or -1 when
// it cannot tell (such a tie, a hit nearer than its box's entry, which the reach rules out, or
// a stack too shallow); NearestHit is asked then.
template <class Walk>
[[gnu::always_inline]] inline int DepthFirstNearestHit(const SceneIndex& index, const Ray& ray,
                                                       const RaySlabs& slabs, double limit,
                                                       Hit& hit, const SceneObject* skip) {
  // The root's box is not tested on its own: a ray that misses it misses every box below it (the
  // boxes nest and the slabs are monotonic), so its children's tests answer alike.
  using Entry = typename Walk::Entry;
  constexpr int kDepth = 64;
  double nears[kDepth];
  Entry entries[kDepth];
  int depth = 0;
  double best = limit;
  bool found = false;
  Hit candidate;
  candidate.entering = 0;
  Hit nearest;
  // True when the walk cannot decide: the search then ends, undecided.
  // The boxes are tested with the best hit so far as their far limit: as every hit is at least
  // the tolerance away, a box entered beyond it fails there just as a box of the search's limit
  // does, and nothing else changes.
  const auto visit = [&](Entry child, std::uint32_t, double near) {
    if (Walk::IsGroup(child)) {
      if (depth == kDepth) {
        return true;
      }
      nears[depth] = near;
      entries[depth] = child;
      ++depth;
      Walk::Prefetch(index, child);
      return false;
    }
    const SceneObject& object = Walk::Object(child);
    if (&object == skip) return false;
    // Every object of an index walked depth first is a patch (SceneIndex::patches_only).
    if (!IntersectItem<true>(object, ray, candidate)) return false;
    const double distance = candidate.distance;
    if (distance < near) {
      return true;
    }
    if (distance < best) {
      best = distance;
      found = true;
      CopyHit(candidate, nearest);
    } else if (found && distance == best) {
      return true;
    }
    return false;
  };
  Entry group = Walk::Root(index);
  for (;;) {
    const int first = depth;
    if (Walk::template VisitPassing<Walk>(index, group, best, slabs, visit)) return -1;
    // The nearest of the groups just met goes on top (the order only decides how soon boxes are
    // left out, never the hit).
    for (int i = first + 1; i < depth; ++i) {
      const double near = nears[i];
      const Entry entry = entries[i];
      int j = i;
      for (; j > first && nears[j - 1] < near; --j) {
        nears[j] = nears[j - 1];
        entries[j] = entries[j - 1];
      }
      nears[j] = near;
      entries[j] = entry;
    }
    do {
      if (depth == 0) {
        if (found) CopyHit(nearest, hit);
        return found ? 1 : 0;
      }
      --depth;
    } while (nears[depth] > best);
    group = entries[depth];
  }
}

int NearestHitSse2(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, SearchScratch& scratch) {
  return NearestHit<NarrowWalk>(index, ray, limit, hit, skip, scratch);
}

// Whether any object but skip blocks the ray before the limit, walking the index in the given
// form.
template <class Walk, bool kPatchesOnly = false>
[[gnu::always_inline]] inline bool AnyBlocker(const SceneIndex& index, const Ray& ray,
                                              const RaySlabs& slabs, double limit,
                                              const SceneObject* skip, SearchScratch& scratch,
                                              BlockerHint* hint) {
  double near;
  if (!BoxEntry(*index.root(), limit, slabs, near)) return false;
  using Entry = typename Walk::Entry;
  Hit candidate;
  candidate.entering = 0;
  try {
    BasicPendingGroups<Entry> pending(Walk::Pending(scratch));
    pending.Push(Walk::Root(index));
    while (!pending.empty()) {
      const Entry group = pending.Pop();
      // The entry distance of a group does not matter here: near is passed on unused.
      const bool blocked = Walk::VisitChildren(
          index, group, near, limit, slabs, skip, [&](Entry child, std::uint32_t k, double) {
            if (Walk::IsGroup(child)) {
              pending.Push(child);
              Walk::Prefetch(index, child);
              return false;
            }
            if (!IntersectItem<kPatchesOnly>(Walk::Object(child), ray, candidate) ||
                !(candidate.distance < limit)) {
              return false;
            }
            if (hint != nullptr) hint->node = Walk::PlaceOf(group, k);
            return true;
          });
      if (blocked) return true;
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return false;
}

#if defined(__SSE2__)
// AnyBlocker on blocks, the exact ones or single-precision ones on rays whose slabs are monotonic
// (see WideWalk::VisitPassing): the same objects tested, in the same order.
template <class Walk, bool kPatchesOnly>
[[gnu::always_inline]] inline bool AnyBlockerInBlocks(const SceneIndex& index, const Ray& ray,
                                                      const RaySlabs& slabs, double limit,
                                                      const SceneObject* skip,
                                                      SearchScratch& scratch, BlockerHint* hint) {
  double near;
  if (!BoxEntry(*index.root(), limit, slabs, near)) return false;
  using Entry = typename Walk::Entry;
  Hit candidate;
  candidate.entering = 0;
  try {
    BasicPendingGroups<Entry> pending(Walk::Pending(scratch));
    pending.Push(Walk::Root(index));
    while (!pending.empty()) {
      const Entry group = pending.Pop();
      const bool blocked = Walk::template VisitPassing<Walk>(
          index, group, limit, slabs, [&](Entry child, std::uint32_t k, double) {
            if (Walk::IsGroup(child)) {
              pending.Push(child);
              Walk::Prefetch(index, child);
              return false;
            }
            const SceneObject& object = Walk::Object(child);
            if (&object == skip || !IntersectItem<kPatchesOnly>(object, ray, candidate) ||
                !(candidate.distance < limit)) {
              return false;
            }
            if (hint != nullptr) hint->node = Walk::PlaceOf(group, k);
            return true;
          });
      if (blocked) return true;
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return false;
}
#endif

bool AnyBlockerSse2(const SceneIndex& index, const Ray& ray, const RaySlabs& slabs, double limit,
                    const SceneObject* skip, SearchScratch& scratch, BlockerHint* hint) {
  return AnyBlocker<NarrowWalk>(index, ray, slabs, limit, skip, scratch, hint);
}

#if defined(__SSE2__)
// One walk per function, so that each is laid out and inlined on its own.
[[gnu::target("avx2")]] int NearestHitAvx2(const SceneIndex& index, const Ray& ray, double limit,
                                           Hit& hit, const SceneObject* skip,
                                           SearchScratch& scratch) {
  return NearestHit<WideWalk>(index, ray, limit, hit, skip, scratch);
}

[[gnu::target("avx2")]] int NearestHitOnRecordsAvx2(const SceneIndex& index, const Ray& ray,
                                                    double limit, Hit& hit, const SceneObject* skip,
                                                    SearchScratch& scratch) {
  return NearestHit<RecordWalk, true>(index, ray, limit, hit, skip, scratch);
}

[[gnu::target("avx2")]] int DepthFirstNearestHitAvx2(const SceneIndex& index, const Ray& ray,
                                                     const RaySlabs& slabs, double limit, Hit& hit,
                                                     const SceneObject* skip) {
  return DepthFirstNearestHit<WideWalk>(index, ray, slabs, limit, hit, skip);
}

[[gnu::target("avx2")]] int DepthFirstNearestHitFloatAvx2(const SceneIndex& index, const Ray& ray,
                                                          const RaySlabs& slabs, double limit,
                                                          Hit& hit, const SceneObject* skip) {
  return DepthFirstNearestHit<FloatWalk>(index, ray, slabs, limit, hit, skip);
}

[[gnu::target("avx2")]] bool AnyBlockerAvx2(const SceneIndex& index, const Ray& ray,
                                            const RaySlabs& slabs, double limit,
                                            const SceneObject* skip, SearchScratch& scratch,
                                            BlockerHint* hint) {
  return AnyBlockerInBlocks<WideWalk, false>(index, ray, slabs, limit, skip, scratch, hint);
}

[[gnu::target("avx2")]] bool AnyPatchBlockerAvx2(const SceneIndex& index, const Ray& ray,
                                                 const RaySlabs& slabs, double limit,
                                                 const SceneObject* skip, SearchScratch& scratch,
                                                 BlockerHint* hint) {
  return AnyBlockerInBlocks<WideWalk, true>(index, ray, slabs, limit, skip, scratch, hint);
}

[[gnu::target("avx2")]] bool AnyBlockerFloatAvx2(const SceneIndex& index, const Ray& ray,
                                                 const RaySlabs& slabs, double limit,
                                                 const SceneObject* skip, SearchScratch& scratch,
                                                 BlockerHint* hint) {
  return AnyBlockerInBlocks<FloatWalk, true>(index, ray, slabs, limit, skip, scratch, hint);
}

[[gnu::target("avx2")]] bool AnyBlockerOnRecordsAvx2(const SceneIndex& index, const Ray& ray,
                                                     const RaySlabs& slabs, double limit,
                                                     const SceneObject* skip,
                                                     SearchScratch& scratch, BlockerHint* hint) {
  return AnyBlocker<RecordWalk, true>(index, ray, slabs, limit, skip, scratch, hint);
}
#else
// Without SSE2 the index never has an AVX2 form.
int DepthFirstNearestHitAvx2(const SceneIndex&, const Ray&, const RaySlabs&, double, Hit&,
                             const SceneObject*) {
  return -1;
}
int DepthFirstNearestHitFloatAvx2(const SceneIndex&, const Ray&, const RaySlabs&, double, Hit&,
                                  const SceneObject*) {
  return -1;
}

int NearestHitAvx2(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, SearchScratch& scratch) {
  return NearestHitSse2(index, ray, limit, hit, skip, scratch);
}
int NearestHitOnRecordsAvx2(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                            const SceneObject* skip, SearchScratch& scratch) {
  return NearestHitSse2(index, ray, limit, hit, skip, scratch);
}

bool AnyBlockerAvx2(const SceneIndex& index, const Ray& ray, const RaySlabs& slabs, double limit,
                    const SceneObject* skip, SearchScratch& scratch, BlockerHint* hint) {
  return AnyBlockerSse2(index, ray, slabs, limit, skip, scratch, hint);
}
bool AnyPatchBlockerAvx2(const SceneIndex& index, const Ray& ray, const RaySlabs& slabs,
                         double limit, const SceneObject* skip, SearchScratch& scratch,
                         BlockerHint* hint) {
  return AnyBlockerSse2(index, ray, slabs, limit, skip, scratch, hint);
}
bool AnyBlockerFloatAvx2(const SceneIndex& index, const Ray& ray, const RaySlabs& slabs,
                         double limit, const SceneObject* skip, SearchScratch& scratch,
                         BlockerHint* hint) {
  return AnyBlockerSse2(index, ray, slabs, limit, skip, scratch, hint);
}
bool AnyBlockerOnRecordsAvx2(const SceneIndex& index, const Ray& ray, const RaySlabs& slabs,
                             double limit, const SceneObject* skip, SearchScratch& scratch,
                             BlockerHint* hint) {
  return AnyBlockerSse2(index, ray, slabs, limit, skip, scratch, hint);
}
#endif

}  // namespace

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
  if (index.flat != nullptr && index.boxes_nest) {
    const int found = FlatNearestHit(*index.flat, ray, limit, hit, skip, scratch.flat_origins);
    if (found != kFlatUndecided) return found;
  }
  if (!index.in_blocks()) return NearestHitSse2(index, ray, limit, hit, skip, scratch);
  const bool single_precision = !index.float_wide.empty();
  if (index.patches_only) {
    const RaySlabs slabs = MakeRaySlabs(ray);
    if (DepthFirstFits(index, ray, slabs, limit)) {
      const int found = single_precision
                            ? DepthFirstNearestHitFloatAvx2(index, ray, slabs, limit, hit, skip)
                            : DepthFirstNearestHitAvx2(index, ray, slabs, limit, hit, skip);
      if (found >= 0) return found;
    }
  }
  if (single_precision) return NearestHitOnRecordsAvx2(index, ray, limit, hit, skip, scratch);
  return NearestHitAvx2(index, ray, limit, hit, skip, scratch);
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
  if (index.flat != nullptr && index.boxes_nest) {
    const int blocked = FlatBlocked(*index.flat, ray, limit, skip, scratch.flat_origins,
                                    hint != nullptr ? &hint->node : nullptr);
    if (blocked != kFlatUndecided) return blocked != 0;
    hint = nullptr;  // it names a place in the flat list
  }
  const RaySlabs slabs = MakeRaySlabs(ray);
  Hit candidate;
  candidate.entering = 0;
  if (hint != nullptr && HintedObjectBlocks(index, *hint, ray, slabs, limit, skip, candidate))
    return true;
  if (!index.float_wide.empty()) {
    // On a ray DepthFirstFits, every object hit before the limit lies in boxes that pass the
    // exact tests, so the boxes that only pass in single precision add tests but change no
    // answer.
    if (DepthFirstFits(index, ray, slabs, limit))
      return AnyBlockerFloatAvx2(index, ray, slabs, limit, skip, scratch, hint);
    return AnyBlockerOnRecordsAvx2(index, ray, slabs, limit, skip, scratch, hint);
  }
  if (!index.wide.empty()) {
    if (index.patches_only)
      return AnyPatchBlockerAvx2(index, ray, slabs, limit, skip, scratch, hint);
    return AnyBlockerAvx2(index, ray, slabs, limit, skip, scratch, hint);
  }
  return AnyBlockerSse2(index, ray, slabs, limit, skip, scratch, hint);
}

}  // namespace veltra
