#include "hierarchy/flat_leaves.h"

#include <bit>
#include <cmath>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "core/constants.h"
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

bool IsWholeRange(const IndexNode& box) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(box.bounds_min[axis] == -kFar && box.bounds_max[axis] == kFar)) return false;
  }
  return true;
}

// Gathers the objects under root in depth-first order; false when there are more than fit.
bool GatherObjects(const SceneObject& root, FlatLeaves& flat) {
  std::vector<const SceneObject*> pending{&root};
  while (!pending.empty()) {
    const SceneObject* group = pending.back();
    pending.pop_back();
    for (const SceneObject* child = FirstChild(*group); child != nullptr; child = child->next) {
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
      flat.whole_range[at] = IsWholeRange(box);
      if (flat.kinds[at] == FlatKind::kSphere) {
        const Sphere& sphere = static_cast<const Sphere&>(*child);
        flat.center_x[flat.sphere_count] = sphere.center.x;
        flat.center_y[flat.sphere_count] = sphere.center.y;
        flat.center_z[flat.sphere_count] = sphere.center.z;
        flat.radius_squared[flat.sphere_count] = sphere.radius_squared;
        flat.lane_of[at] = static_cast<std::uint8_t>(flat.sphere_count);
        flat.sphere_at[flat.sphere_count++] = at;
      } else {
        flat.rest_at[flat.rest_count++] = at;
      }
    }
  }
  flat.sphere_lanes = (1u << flat.sphere_count) - 1u;
  flat.sphere_pairs = static_cast<std::uint8_t>((flat.sphere_count + 1) / 2);
  for (std::size_t lane = flat.sphere_count; lane < FlatLeaves::kMaxObjects; ++lane) {
    flat.radius_squared[lane] = -1.0;
  }
  return true;
}

// A hit kept for the choice of the nearest: a Hit's fields, left unset until written, as a
// search keeps up to one per object.
struct KeptHit {
  double distance;
  int entering;
  const SceneObject* object;
};

void OriginBits(const Vector& origin, std::uint64_t bits[3]) {
  bits[0] = std::bit_cast<std::uint64_t>(origin.x);
  bits[1] = std::bit_cast<std::uint64_t>(origin.y);
  bits[2] = std::bit_cast<std::uint64_t>(origin.z);
}

#if defined(__SSE2__)
// Calls visit(lane) for every pair of lanes holding a sphere, lane a constant in each call (so
// that what visit takes in has constant offsets and shifts), without a loop's counting.
template <class Visit>
[[gnu::always_inline]] inline void ForEachSpherePair(const FlatLeaves& flat, const Visit& visit) {
  static_assert(FlatLeaves::kMaxObjects == 16);
  switch (flat.sphere_pairs) {
    case 8:
      visit(14);
      [[fallthrough]];
    case 7:
      visit(12);
      [[fallthrough]];
    case 6:
      visit(10);
      [[fallthrough]];
    case 5:
      visit(8);
      [[fallthrough]];
    case 4:
      visit(6);
      [[fallthrough]];
    case 3:
      visit(4);
      [[fallthrough]];
    case 2:
      visit(2);
      [[fallthrough]];
    case 1:
      visit(0);
      break;
    case 0:
      break;
    default:
      __builtin_unreachable();  // at most kMaxObjects spheres: no bounds check before the jump
  }
}

// What SeenFrom works out for lanes lane and lane + 1, as SeeSphereFrom does: v = centre -
// origin, s = v . v.
[[gnu::always_inline]] inline void SeeSpherePair(const FlatLeaves& flat, __m128d ox, __m128d oy,
                                                 __m128d oz, std::size_t lane,
                                                 FlatOrigins::Slot& slot) {
  const __m128d vx = _mm_sub_pd(_mm_load_pd(flat.center_x + lane), ox);
  const __m128d vy = _mm_sub_pd(_mm_load_pd(flat.center_y + lane), oy);
  const __m128d vz = _mm_sub_pd(_mm_load_pd(flat.center_z + lane), oz);
  _mm_store_pd(slot.vx + lane, vx);
  _mm_store_pd(slot.vy + lane, vy);
  _mm_store_pd(slot.vz + lane, vz);
  _mm_store_pd(slot.s + lane,
               _mm_add_pd(_mm_add_pd(_mm_mul_pd(vx, vx), _mm_mul_pd(vy, vy)), _mm_mul_pd(vz, vz)));
}
#endif

// Fills slot with what the list's spheres and planes work out from the origin whose bits are
// given.
[[gnu::always_inline]] inline void SeeFrom(const FlatLeaves& flat, const Vector& origin,
                                           const std::uint64_t bits[3], FlatOrigins::Slot& slot) {
  slot.leaves = &flat;
  for (int axis = 0; axis < 3; ++axis) slot.origin[axis] = bits[axis];
    // As SeeSphereFrom works them out, two lanes at a time: v = centre - origin, s = v . v. The
    // lane after an odd last one is worked out from the padding and masked out later.
#if defined(__SSE2__)
  const __m128d ox = _mm_set1_pd(origin.x);
  const __m128d oy = _mm_set1_pd(origin.y);
  const __m128d oz = _mm_set1_pd(origin.z);
  const auto pair = [&](std::size_t lane) { SeeSpherePair(flat, ox, oy, oz, lane, slot); };
  ForEachSpherePair(flat, pair);
#else
  for (std::size_t lane = 0; lane < flat.sphere_count; ++lane) {
    const SphereSeenFrom seen = SeeSphereFrom(*flat.objects[flat.sphere_at[lane]], origin);
    slot.vx[lane] = seen.v.x;
    slot.vy[lane] = seen.v.y;
    slot.vz[lane] = seen.v.z;
    slot.s[lane] = seen.s;
  }
#endif
  for (std::size_t i = 0; i < flat.rest_count; ++i) {
    const std::size_t at = flat.rest_at[i];
    if (flat.kinds[at] == FlatKind::kPlane)
      slot.plane[at] = SeePlaneFrom(*flat.objects[at], origin);
  }
}

#if defined(__SSE2__)
// MetSphereLanes for lanes lane and lane + 1 (lane a constant where it is taken in, so that the
// offsets and the shift are too).
[[gnu::always_inline]] inline void MetSpherePair(const FlatLeaves& flat,
                                                 const FlatOrigins::Slot& slot, __m128d dx,
                                                 __m128d dy, __m128d dz, std::size_t lane,
                                                 double* b, double* disc, unsigned& met) {
  const __m128d along = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, _mm_load_pd(slot.vx + lane)),
                                              _mm_mul_pd(dy, _mm_load_pd(slot.vy + lane))),
                                   _mm_mul_pd(dz, _mm_load_pd(slot.vz + lane)));
  const __m128d d = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(along, along), _mm_load_pd(slot.s + lane)),
                               _mm_load_pd(flat.radius_squared + lane));
  _mm_store_pd(b + lane, along);
  _mm_store_pd(disc + lane, d);
  met |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(d, _mm_setzero_pd()))) << lane;
}
#endif

// The discriminants of every sphere lane for a ray along direction, as IntersectSphereFrom
// works them out (b = direction . v, disc = b * b - s + radius^2, each lane with the same
// operations in the same order), into b and disc; bit k of the result is set when lane k's
// disc is at least 0 (false for NaN, as there).
unsigned MetSphereLanes(const FlatLeaves& flat, const FlatOrigins::Slot& slot,
                        const Vector& direction, double* b, double* disc) {
  unsigned met = 0;
#if defined(__SSE2__)
  const __m128d dx = _mm_set1_pd(direction.x);
  const __m128d dy = _mm_set1_pd(direction.y);
  const __m128d dz = _mm_set1_pd(direction.z);
  const auto pair = [&](std::size_t lane) {
    MetSpherePair(flat, slot, dx, dy, dz, lane, b, disc, met);
  };
  ForEachSpherePair(flat, pair);
#else
  for (std::size_t lane = 0; lane < flat.sphere_count; ++lane) {
    b[lane] = Dot(direction, Vector{slot.vx[lane], slot.vy[lane], slot.vz[lane]});
    disc[lane] = b[lane] * b[lane] - slot.s[lane] + flat.radius_squared[lane];
    if (disc[lane] >= 0.0) met |= 1u << lane;
  }
#endif
  return met & flat.sphere_lanes;
}

// A plane or an object of another kind, intersected from what its origin gave.
[[gnu::always_inline]] inline int IntersectRest(const FlatLeaves& flat, std::size_t position,
                                                const FlatOrigins::Slot& slot, const Ray& ray,
                                                Hit& hit) {
  const SceneObject& object = *flat.objects[position];
  if (flat.kinds[position] == FlatKind::kPlane) {
    return IntersectPlaneFrom(object, slot.plane[position], ray.direction, hit);
  }
  return IntersectObject(object, ray, hit);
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
  RaySlabs slabs_;  // set by the first Ready
  bool made_ = false;
  bool monotonic_ = false;
};

// Whether the ray's slab distances are monotonic and a box of the whole range (-kFar to kFar on
// every axis, a plane's) passes its slab test entered before 0, told without the divisions:
// for an origin within kFar / 10 of 0 on every axis and direction components that are 0 or of
// a size between 1e-300 and 2, every inverse is finite and not 0 (or NaN, for 0), each axis is
// entered at a negative distance and left beyond 0.45 kFar, so the test passes for any limit of
// at least the tolerance.
bool PassesWholeRange(const Ray& ray, double limit) {
  static_assert(0.45 * kFar > kTolerance);
  const auto fits = [](double origin, double direction) {
    const double size = std::fabs(direction);
    return std::fabs(origin) <= 0.1 * kFar && (direction == 0.0 || (size >= 1e-300 && size <= 2.0));
  };
  return limit >= kTolerance && fits(ray.origin.x, ray.direction.x) &&
         fits(ray.origin.y, ray.direction.y) && fits(ray.origin.z, ray.direction.z);
}

// The slab test of the box at position: 1 when it passes (near then receives its entry
// distance), 0 when it fails, kFlatUndecided when the ray's slab distances are not monotonic.
// With below_zero_will_do, a whole-range box may report only some distance below 0 in near.
int BoxTest(const FlatLeaves& flat, std::size_t position, const Ray& ray, double limit,
            LazySlabs& slabs, double& near, bool below_zero_will_do) {
  if (below_zero_will_do && flat.whole_range[position] && PassesWholeRange(ray, limit)) {
    near = -kFar;
    return 1;
  }
  if (!slabs.Ready()) return kFlatUndecided;
  return slabs.BoxPasses(flat.boxes[position], limit, near) ? 1 : 0;
}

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
int FlatNearestHitSeen(const FlatLeaves& flat, const FlatOrigins::Slot& slot, const Ray& ray,
                       double limit, Hit& hit, const SceneObject* skip) {
  alignas(16) double b[FlatLeaves::kMaxObjects];
  alignas(16) double disc[FlatLeaves::kMaxObjects];
  KeptHit hits[FlatLeaves::kMaxObjects];
  std::size_t positions[FlatLeaves::kMaxObjects];
  std::size_t count = 0;
  Hit candidate;
  candidate.entering = 0;
  // Keeps a hit before the limit, met by the object at position.
  const auto keep = [&](std::size_t position, int met) {
    if (met == 0 || !(candidate.distance < limit)) return;
    hits[count] = {candidate.distance, candidate.entering, candidate.object};
    positions[count++] = position;
  };
  for (unsigned met = MetSphereLanes(flat, slot, ray.direction, b, disc); met != 0;
       met &= met - 1) {
    const auto lane = static_cast<std::size_t>(std::countr_zero(met));
    const std::size_t position = flat.sphere_at[lane];
    if (flat.objects[position] == skip) continue;
    keep(position, IntersectSphereWith(*flat.objects[position], slot.s[lane], b[lane], disc[lane],
                                       candidate));
  }
  for (std::size_t i = 0; i < flat.rest_count; ++i) {
    const std::size_t position = flat.rest_at[i];
    if (flat.objects[position] == skip) continue;
    keep(position, IntersectRest(flat, position, slot, ray, candidate));
  }
  LazySlabs slabs(ray);
  std::size_t left = count;
  while (left > 0) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < left; ++i) {
      if (hits[i].distance < hits[nearest].distance) nearest = i;
    }
    double near;
    // Against a hit at 0 or beyond, any entry distance below 0 tells as the true one does.
    const int passes =
        BoxTest(flat, positions[nearest], ray, limit, slabs, near, hits[nearest].distance >= 0.0);
    if (passes == kFlatUndecided) return kFlatUndecided;
    if (passes == 1) {
      if (near > hits[nearest].distance) return kFlatUndecided;
      for (std::size_t i = 0; i < left; ++i) {
        if (i != nearest && hits[i].distance == hits[nearest].distance) return kFlatUndecided;
      }
      hit.distance = hits[nearest].distance;
      hit.entering = hits[nearest].entering;
      hit.object = hits[nearest].object;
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
int FlatBlockedSeen(const FlatLeaves& flat, const FlatOrigins::Slot& slot, const Ray& ray,
                    double limit, const SceneObject* skip, std::uint32_t* hinted) {
  Hit candidate;
  candidate.entering = 0;
  LazySlabs slabs(ray);
  // Given whether the object at position is met, whether it blocks the ray.
  const auto blocks = [&](std::size_t position, int met) {
    if (met == 0 || !(candidate.distance < limit)) return 0;
    double near;
    return BoxTest(flat, position, ray, limit, slabs, near, true);
  };
  // The answer from the object at position, remembered for the next ray when it blocks.
  const auto answer = [&](std::size_t position, int blocked) {
    if (blocked == 1 && hinted != nullptr) *hinted = static_cast<std::uint32_t>(position);
    return blocked;
  };
  alignas(16) double b[FlatLeaves::kMaxObjects];
  alignas(16) double disc[FlatLeaves::kMaxObjects];
  unsigned met = MetSphereLanes(flat, slot, ray.direction, b, disc);
  // The hinted object first: a sphere when its lane is met, a plane or another kind in any case.
  std::size_t first = hinted != nullptr ? *hinted : FlatLeaves::kMaxObjects;
  if (first < flat.count && flat.objects[first] != skip) {
    int blocked = 0;
    if (flat.kinds[first] != FlatKind::kSphere) {
      blocked = blocks(first, IntersectRest(flat, first, slot, ray, candidate));
    } else {
      const unsigned first_lane = 1u << flat.lane_of[first];
      if ((met & first_lane) != 0) {
        met &= ~first_lane;
        const std::size_t lane = flat.lane_of[first];
        blocked = blocks(first, IntersectSphereWith(*flat.objects[first], slot.s[lane], b[lane],
                                                    disc[lane], candidate));
      }
    }
    if (blocked != 0) return blocked;
  } else {
    first = FlatLeaves::kMaxObjects;
  }
  for (; met != 0; met &= met - 1) {
    const auto lane = static_cast<std::size_t>(std::countr_zero(met));
    const std::size_t position = flat.sphere_at[lane];
    if (flat.objects[position] == skip) continue;
    const int blocked = blocks(position, IntersectSphereWith(*flat.objects[position], slot.s[lane],
                                                             b[lane], disc[lane], candidate));
    if (blocked != 0) return answer(position, blocked);
  }
  for (std::size_t i = 0; i < flat.rest_count; ++i) {
    const std::size_t position = flat.rest_at[i];
    if (position == first || flat.objects[position] == skip) continue;
    const int blocked = blocks(position, IntersectRest(flat, position, slot, ray, candidate));
    if (blocked != 0) return answer(position, blocked);
  }
  return 0;
}

const FlatOrigins::Slot& SeenFrom(const FlatLeaves& flat, const Vector& origin,
                                  FlatOrigins& origins) {
  std::uint64_t bits[3];
  OriginBits(origin, bits);
  for (int i = 0; i < 2; ++i) {
    FlatOrigins::Slot& slot = origins.slots[i];
    if (slot.leaves == &flat && slot.origin[0] == bits[0] && slot.origin[1] == bits[1] &&
        slot.origin[2] == bits[2]) {
      origins.last_used = i;
      return slot;
    }
  }
  origins.last_used = 1 - origins.last_used;
  FlatOrigins::Slot& slot = origins.slots[origins.last_used];
  SeeFrom(flat, origin, bits, slot);
  return slot;
}

const FlatOrigins::Slot& SeenOnce(const FlatLeaves& flat, const Vector& origin,
                                  FlatOrigins::Slot& slot) {
  if (slot.leaves == nullptr) {
    std::uint64_t bits[3];
    OriginBits(origin, bits);
    SeeFrom(flat, origin, bits, slot);
  }
  return slot;
}

int FlatNearestHit(const FlatLeaves& flat, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, FlatOrigins& origins) {
  return FlatNearestHitSeen(flat, SeenFrom(flat, ray.origin, origins), ray, limit, hit, skip);
}

int FlatBlocked(const FlatLeaves& flat, const Ray& ray, double limit, const SceneObject* skip,
                FlatOrigins& origins, std::uint32_t* hinted) {
  return FlatBlockedSeen(flat, SeenFrom(flat, ray.origin, origins), ray, limit, skip, hinted);
}

}  // namespace veltra
