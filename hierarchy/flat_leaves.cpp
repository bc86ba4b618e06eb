#include "hierarchy/flat_leaves.h"

#include <bit>
#include <new>
#include <vector>

#include "hierarchy/search.h"
#include "objects/intersect.h"
#include "objects/plane.h"
#include "objects/sphere.h"

namespace veltra {
namespace {

// Spheres and planes are told by their operations, as IntersectObject tells the kinds.
FlatKind KindOf(const SceneObject& object) {
  const IntersectOperation intersect = object.operations->intersect;
  if (intersect == IntersectSphere) return FlatKind::kSphere;
  if (intersect == IntersectPlane) return FlatKind::kPlane;
  return FlatKind::kOther;
}

// Gathers the objects under root in depth-first order; false when there are more than fit.
bool GatherObjects(const SceneObject& root, FlatLeaves& flat) {
  std::vector<const SceneObject*> pending{&root};
  while (!pending.empty()) {
    const SceneObject* group = pending.back();
    pending.pop_back();
    for (const SceneObject* child = group->children->first; child != nullptr; child = child->next) {
      if (child->kind == KIND_GROUP) {
        pending.push_back(child);
        continue;
      }
      if (flat.count == FlatLeaves::kMaxObjects) return false;
      const std::size_t at = flat.count++;
      IndexNode& box = flat.boxes[at];
      for (int axis = 0; axis < 3; ++axis) {
        box.bounds_min[axis] = Component(child->bounds_min, axis);
        box.bounds_max[axis] = Component(child->bounds_max, axis);
      }
      box.SetObject(*child);
      flat.objects[at] = child;
      flat.kinds[at] = KindOf(*child);
    }
  }
  return true;
}

// Copies an accepted hit field by field (see the search's CopyHit).
inline void CopyHit(const Hit& from, Hit& to) {
  to.distance = from.distance;
  to.entering = from.entering;
  to.object = from.object;
}

void OriginBits(const Vector& origin, std::uint64_t bits[3]) {
  bits[0] = std::bit_cast<std::uint64_t>(origin.x);
  bits[1] = std::bit_cast<std::uint64_t>(origin.y);
  bits[2] = std::bit_cast<std::uint64_t>(origin.z);
}

// What the list's spheres and planes work out from the origin: from a slot when one holds that
// origin (the same bits), else worked out into the slot used less recently.
const FlatOrigins::Seen* SeenFrom(const FlatLeaves& flat, const Vector& origin,
                                  FlatOrigins& origins) {
  std::uint64_t bits[3];
  OriginBits(origin, bits);
  for (int i = 0; i < 2; ++i) {
    FlatOrigins::Slot& slot = origins.slots[i];
    if (slot.leaves == &flat && slot.origin[0] == bits[0] && slot.origin[1] == bits[1] &&
        slot.origin[2] == bits[2]) {
      origins.last_used = i;
      return slot.seen;
    }
  }
  origins.last_used = 1 - origins.last_used;
  FlatOrigins::Slot& slot = origins.slots[origins.last_used];
  slot.leaves = &flat;
  for (int axis = 0; axis < 3; ++axis) slot.origin[axis] = bits[axis];
  for (std::size_t i = 0; i < flat.count; ++i) {
    const SceneObject& object = *flat.objects[i];
    FlatOrigins::Seen& seen = slot.seen[i];
    if (flat.kinds[i] == FlatKind::kSphere) {
      const SphereSeenFrom sphere = SeeSphereFrom(object, origin);
      seen.v = sphere.v;
      seen.s = sphere.s;
    } else if (flat.kinds[i] == FlatKind::kPlane) {
      seen.s = SeePlaneFrom(object, origin);
    }
  }
  return slot.seen;
}

// IntersectObject for the object at position, from what its origin gave.
[[gnu::always_inline]] inline int Intersect(const FlatLeaves& flat, std::size_t position,
                                            const FlatOrigins::Seen& seen, const Ray& ray,
                                            Hit& hit) {
  const SceneObject& object = *flat.objects[position];
  switch (flat.kinds[position]) {
    case FlatKind::kSphere:
      return IntersectSphereFrom(object, SphereSeenFrom{seen.v, seen.s}, ray.direction, hit);
    case FlatKind::kPlane:
      return IntersectPlaneFrom(object, seen.s, ray.direction, hit);
    default:
      return IntersectObject(object, ray, hit);
  }
}

// The walk's own slab test of a box, made once the ray's slab distances are known to be
// monotonic: false from Ready otherwise.
class LazySlabs {
 public:
  explicit LazySlabs(const Ray& ray) : ray_(ray) {}

  bool Ready() {
    if (!made_) {
      slabs_ = MakeRaySlabs(ray_);
      monotonic_ = SlabsAreMonotonic(slabs_);
      made_ = true;
    }
    return monotonic_;
  }
  bool BoxPasses(const IndexNode& box, double limit, double& near) const {
    return BoxEntry(box, limit, slabs_, near);
  }

 private:
  const Ray& ray_;
  RaySlabs slabs_{};
  bool made_ = false;
  bool monotonic_ = false;
};

}  // namespace

std::shared_ptr<const FlatLeaves> MakeFlatLeaves(const SceneObject* root, bool boxes_nest) {
  if (root == nullptr || root->kind != KIND_GROUP || !boxes_nest) return nullptr;
  try {
    auto flat = std::make_shared<FlatLeaves>();
    if (!GatherObjects(*root, *flat)) return nullptr;
    return flat;
  } catch (const std::bad_alloc&) {
    return nullptr;  // the walk needs no more than it already has
  }
}

// The walk takes the objects whose boxes pass by the distance at which the ray enters their
// boxes, nearest first (with nesting boxes and monotonic slab distances, a group is entered no
// later than anything in it, and passes when anything in it does), and stops at the first box
// entered beyond the best hit. So the object of the nearest hit, among those whose boxes pass,
// is the walk's answer when its box is entered no later than that hit and no other object is
// hit at the same distance: every box before it in the walk's order is then entered no later
// than its hit, which nothing before it beats.
int FlatNearestHit(const FlatLeaves& flat, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, FlatOrigins& origins) {
  const FlatOrigins::Seen* seen = SeenFrom(flat, ray.origin, origins);
  Hit hits[FlatLeaves::kMaxObjects];
  std::size_t positions[FlatLeaves::kMaxObjects];
  std::size_t count = 0;
  for (std::size_t i = 0; i < flat.count; ++i) {
    if (flat.objects[i] == skip) continue;
    Hit& candidate = hits[count];
    candidate.entering = 0;
    if (!Intersect(flat, i, seen[i], ray, candidate) || !(candidate.distance < limit)) continue;
    positions[count++] = i;
  }
  LazySlabs slabs(ray);
  std::size_t left = count;
  while (left > 0) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < left; ++i) {
      if (hits[i].distance < hits[nearest].distance) nearest = i;
    }
    if (!slabs.Ready()) return kFlatUndecided;
    double near;
    if (slabs.BoxPasses(flat.boxes[positions[nearest]], limit, near)) {
      if (near > hits[nearest].distance) return kFlatUndecided;
      for (std::size_t i = 0; i < left; ++i) {
        if (i != nearest && hits[i].distance == hits[nearest].distance) return kFlatUndecided;
      }
      CopyHit(hits[nearest], hit);
      return 1;
    }
    // The walk never reaches an object whose box fails: the next nearest hit may be its answer.
    --left;
    hits[nearest] = hits[left];
    positions[nearest] = positions[left];
  }
  return 0;
}

// The walk answers true exactly when some object but skip whose box passes is hit before the
// limit, in whatever order it looks: so the hits are found first, and the slab test is made
// only for an object that is hit (most shadow rays meet nothing).
int FlatBlocked(const FlatLeaves& flat, const Ray& ray, double limit, const SceneObject* skip,
                FlatOrigins& origins, std::uint32_t* hinted) {
  const FlatOrigins::Seen* seen = SeenFrom(flat, ray.origin, origins);
  Hit candidate;
  candidate.entering = 0;
  LazySlabs slabs(ray);
  const auto blocks = [&](std::size_t position) {
    if (flat.objects[position] == skip ||
        !Intersect(flat, position, seen[position], ray, candidate) ||
        !(candidate.distance < limit)) {
      return 0;
    }
    if (!slabs.Ready()) return kFlatUndecided;
    double near;
    return slabs.BoxPasses(flat.boxes[position], limit, near) ? 1 : 0;
  };
  const std::size_t first = hinted != nullptr ? *hinted : FlatLeaves::kMaxObjects;
  if (first < flat.count) {
    const int blocked = blocks(first);
    if (blocked != 0) return blocked;
  }
  for (std::size_t i = 0; i < flat.count; ++i) {
    if (i == first) continue;
    const int blocked = blocks(i);
    if (blocked == 0) continue;
    if (blocked == 1 && hinted != nullptr) *hinted = static_cast<std::uint32_t>(i);
    return blocked;
  }
  return 0;
}

}  // namespace veltra
