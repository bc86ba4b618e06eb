// A scene of a few objects searched as one list: every object is intersected, and only the
// boxes of the objects hit are tested, without walking the groups above them. The answers are
// the walk's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ray.h"
#include "core/vector.h"
#include "hierarchy/scene_index.h"
#include "scene/object.h"

namespace veltra {

// How the flat search intersects an object: spheres and planes from what is worked out once
// per ray origin, the others through IntersectObject.
enum class FlatKind : std::uint8_t { kSphere, kPlane, kOther };

// The objects of a small hierarchy with copies of their boxes, in the order a depth-first walk
// meets them. Its spheres are also kept as lanes, so that their discriminants are found two at
// a time; the planes and other kinds are kept apart.
struct FlatLeaves {
  static constexpr std::size_t kMaxObjects = 16;

  std::size_t count = 0;
  const SceneObject* objects[kMaxObjects] = {};
  FlatKind kinds[kMaxObjects] = {};
  bool whole_range[kMaxObjects] = {};  // a box of -kFar to kFar on every axis (a plane's)
  IndexNode boxes[kMaxObjects];

  std::size_t sphere_count = 0;
  std::size_t sphere_at[kMaxObjects] = {};  // the position of the sphere of each lane
  std::uint8_t lane_of[kMaxObjects] = {};   // the lane of the sphere at each position
  unsigned sphere_lanes = 0;                // a bit for each lane holding a sphere
  std::uint8_t sphere_pairs = 0;            // pairs of lanes holding a sphere: 0 to kMaxObjects / 2
  // Each lane's centre and radius squared; 0 and -1 in the lanes past the last sphere, whose
  // discriminants are then negative.
  alignas(16) double center_x[kMaxObjects] = {};
  alignas(16) double center_y[kMaxObjects] = {};
  alignas(16) double center_z[kMaxObjects] = {};
  alignas(16) double radius_squared[kMaxObjects] = {};
  std::size_t rest_count = 0;
  std::size_t rest_at[kMaxObjects] = {};  // the positions of the planes and other kinds
};

// What the spheres and planes of a flat list work out from one ray origin, kept for the next
// rays from there: a point's shadow rays and its reflected and transmitted rays all start at
// the point, and every flat primary ray at the camera. One per tracing thread, in its search
// scratch.
struct FlatOrigins {
  // The lanes and planes are left unset until the slot is filled (a slot on a tracer's stack
  // costs no clearing); the lanes and planes a search reads are all written then.
  struct Slot {
    const FlatLeaves* leaves = nullptr;  // null: empty
    std::uint64_t origin[3] = {};        // the origin's bits
    // Per sphere lane: v = centre - origin, and s = v . v.
    alignas(16) double vx[FlatLeaves::kMaxObjects];
    alignas(16) double vy[FlatLeaves::kMaxObjects];
    alignas(16) double vz[FlatLeaves::kMaxObjects];
    alignas(16) double s[FlatLeaves::kMaxObjects];
    double plane[FlatLeaves::kMaxObjects];  // per position: a plane's origin term
  };
  Slot slots[2];
  int last_used = 0;
};

// The flat list of the hierarchy under root; null when root is not a group, holds more than
// kMaxObjects objects, or boxes_nest is false (only nesting boxes let an object's own slab test
// stand for those of the groups above it).
std::shared_ptr<const FlatLeaves> MakeFlatLeaves(const SceneObject* root, bool boxes_nest);

// What the flat search returns when it cannot tell the walk's answer: the caller walks then.
inline constexpr int kFlatUndecided = -1;

// IntersectScene's answer (1 with hit filled, or 0), or kFlatUndecided where the walk's order
// could matter: a ray whose slab distances are not monotonic (see SlabsAreMonotonic), two
// objects hit at the same distance, or a hit nearer than its object's box.
int FlatNearestHit(const FlatLeaves& flat, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, FlatOrigins& origins);

// IsBlocked's answer (1 or 0), or kFlatUndecided when an object is hit and the ray's slab
// distances are not monotonic. hinted names the position in the list to try first, and
// receives the position of the object that blocked (both may be null; positions beyond the
// list are ignored).
int FlatBlocked(const FlatLeaves& flat, const Ray& ray, double limit, const SceneObject* skip,
                FlatOrigins& origins, std::uint32_t* hinted);

// A caller that knows where its rays start keeps what the list works out from there itself (a
// tracer, for the rays leaving a shading point), without the lookup among the recent origins.

// What the list's spheres and planes work out from origin: from a slot of origins when one holds
// that origin (the same bits), else worked out into the slot used less recently.
const FlatOrigins::Slot& SeenFrom(const FlatLeaves& flat, const Vector& origin,
                                  FlatOrigins& origins);

// slot, filled from origin first when it is empty (its origin is then taken to be this one).
const FlatOrigins::Slot& SeenOnce(const FlatLeaves& flat, const Vector& origin,
                                  FlatOrigins::Slot& slot);

// FlatNearestHit and FlatBlocked for a ray from the origin that seen was filled from.
int FlatNearestHitSeen(const FlatLeaves& flat, const FlatOrigins::Slot& seen, const Ray& ray,
                       double limit, Hit& hit, const SceneObject* skip);
int FlatBlockedSeen(const FlatLeaves& flat, const FlatOrigins::Slot& seen, const Ray& ray,
                    double limit, const SceneObject* skip, std::uint32_t* hinted);

}  // namespace veltra
