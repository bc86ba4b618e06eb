// Nearest-hit search through the bounding hierarchy: a best-first walk that always opens the
// box the ray enters first and stops once the nearest waiting box starts beyond the best hit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/constants.h"
#include "core/ray.h"
#include "hierarchy/flat_leaves.h"
#include "hierarchy/scene_index.h"
#include "hierarchy/search_queue.h"
#include "scene/object.h"

namespace veltra {

// Per-thread working storage of the search, reused from one search to the next.
struct SearchScratch {
  PriorityQueue queue;                    // IntersectScene's queue
  std::vector<const IndexNode*> pending;  // IsBlocked's groups still to open
  WideQueue wide_queue;                   // the same two for the AVX2 search
  std::vector<std::uint64_t> wide_pending;
  FlatOrigins flat_origins;  // the flat search's work from recent ray origins
};

// Nearest object the ray meets strictly nearer than limit, never testing skip (a geometric
// object, or null). Copies the accepted hit into hit and returns 1, or returns 0 (hit untouched).
// An AVX2 index of patches only (SceneIndex::patches_only) is walked depth first, without the
// heap, for the same hit; the best-first walk answers the rays that walk cannot decide.
int IntersectScene(const SceneIndex& index, const Ray& ray, double limit, Hit& hit,
                   const SceneObject* skip, SearchScratch& scratch);

// The object node that last blocked a shadow ray towards one light, kept by the tracing thread:
// neighbouring shadow rays are mostly blocked by the same object, so IsBlocked tries it first.
struct BlockerHint {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t node = kNone;  // the object's place in the index (SceneIndex::NodeAt)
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
  RaySlabs slabs{{ray.origin.x, ray.origin.y, ray.origin.z}, {0.0, 0.0, 0.0}};
#if defined(__SSE2__)
  // Axes 0 and 1 in one division, each lane rounded as its own division would be, and stored
  // as wide as BoxEntry loads them (a load spanning two narrower stores waits for both to
  // retire). A zero direction takes the NaN through the mask of its lane.
  const __m128d nan = _mm_set1_pd(std::numeric_limits<double>::quiet_NaN());
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d direction = _mm_set_pd(ray.direction.y, ray.direction.x);
  const __m128d zero = _mm_cmpeq_pd(direction, _mm_setzero_pd());
  const __m128d inverse = _mm_div_pd(one, direction);
  _mm_storeu_pd(slabs.inverse, _mm_or_pd(_mm_andnot_pd(zero, inverse), _mm_and_pd(zero, nan)));
  slabs.inverse[2] =
      ray.direction.z != 0.0 ? 1.0 / ray.direction.z : std::numeric_limits<double>::quiet_NaN();
#else
  const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  for (int axis = 0; axis < 3; ++axis) {
    slabs.inverse[axis] =
        direction[axis] != 0.0 ? 1.0 / direction[axis] : std::numeric_limits<double>::quiet_NaN();
  }
#endif
  return slabs;
}

// Whether the ray's slab distances grow (or shrink) with the bound on every axis, never NaN,
// so that a box holding another is entered no later and left no sooner: true when the origin
// is finite and every inverse finite and not 0 (an infinite bound times 0 would be NaN). NaN
// inverses, of zero directions, leave an axis out for every box alike.
inline bool SlabsAreMonotonic(const RaySlabs& slabs) {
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
  const __m128d good =
      _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(origin, magnitude), infinity),
                 _mm_and_pd(_mm_cmpneq_pd(_mm_and_pd(inverse, magnitude), infinity),
                            _mm_cmpneq_pd(inverse, zero)));
  const __m128d good_z =
      _mm_and_pd(_mm_cmplt_sd(_mm_and_pd(origin_z, magnitude), infinity),
                 _mm_and_pd(_mm_cmpneq_sd(_mm_and_pd(inverse_z, magnitude), infinity),
                            _mm_cmpneq_sd(inverse_z, zero)));
  return _mm_movemask_pd(good) == 3 && (_mm_movemask_pd(good_z) & 1) != 0;
#else
  for (int axis = 0; axis < 3; ++axis) {
    const double inverse = slabs.inverse[axis];
    if (!std::isfinite(slabs.origin[axis]) || std::isinf(inverse) || inverse == 0.0) return false;
  }
  return true;
#endif
}

// Slab test of the node's box: sets near to the distance at which the ray enters it and
// returns true when the ray meets it before far_limit and leaves it no sooner than the
// tolerance. An axis along which the direction is exactly 0 rejects nothing.
//
// Per axis the ray enters at t1 < t2 ? t1 : t2 and leaves at t1 < t2 ? t2 : t1 (a NaN, of a
// zero direction, compares false both ways and leaves the axis without effect). far is
// far_limit lowered to each leaving distance that compares below it, near is -kFar raised to
// each entering distance that compares above it: either comes out the same in any order of the
// axes (save the sign of a zero, which no comparison sees), and as near only grows and far only
// shrinks, testing near <= far and far >= tolerance once at the end answers as testing them
// after every axis would.
#if defined(__SSE2__)
// BoxEntry on bounds already loaded: axes 0 and 1 side by side (axis 0 low), axis 2 in the low
// lane. _mm_min_pd(a, b) is a < b ? a : b and _mm_max_pd(a, b) is a > b ? a : b, lane by lane
// (the _sd forms on the low lane), exactly the selects of the scalar code below, without a
// branch.
inline bool LoadedBoxEntry(__m128d bounds_min, __m128d bounds_max, __m128d bounds_min_z,
                           __m128d bounds_max_z, double far_limit, const RaySlabs& slabs,
                           double& near) {
  const __m128d origin = _mm_loadu_pd(slabs.origin);
  const __m128d inverse = _mm_loadu_pd(slabs.inverse);
  const __m128d t1 = _mm_mul_pd(_mm_sub_pd(bounds_min, origin), inverse);
  const __m128d t2 = _mm_mul_pd(_mm_sub_pd(bounds_max, origin), inverse);
  const __m128d enter = _mm_max_pd(_mm_min_pd(t1, t2), _mm_set1_pd(-kFar));
  const __m128d leave = _mm_min_pd(_mm_max_pd(t2, t1), _mm_set1_pd(far_limit));
  const __m128d origin_z = _mm_load_sd(slabs.origin + 2);
  const __m128d inverse_z = _mm_load_sd(slabs.inverse + 2);
  const __m128d t1z = _mm_mul_sd(_mm_sub_sd(bounds_min_z, origin_z), inverse_z);
  const __m128d t2z = _mm_mul_sd(_mm_sub_sd(bounds_max_z, origin_z), inverse_z);
  __m128d entered = _mm_max_sd(_mm_unpackhi_pd(enter, enter), enter);
  __m128d far_v = _mm_min_sd(_mm_unpackhi_pd(leave, leave), leave);
  far_v = _mm_min_sd(_mm_max_sd(t2z, t1z), far_v);
  entered = _mm_max_sd(_mm_min_sd(t1z, t2z), entered);
  near = _mm_cvtsd_f64(entered);
  const double far = _mm_cvtsd_f64(far_v);
  return near <= far && far >= kTolerance;
}
#endif

inline bool BoxEntry(const IndexNode& node, double far_limit, const RaySlabs& slabs, double& near) {
#if defined(__SSE2__)
  return LoadedBoxEntry(_mm_loadu_pd(node.bounds_min), _mm_loadu_pd(node.bounds_max),
                        _mm_load_sd(node.bounds_min + 2), _mm_load_sd(node.bounds_max + 2),
                        far_limit, slabs, near);
#else
  near = -kFar;
  double far = far_limit;
  for (int axis = 0; axis < 3; ++axis) {
    const double t1 = (node.bounds_min[axis] - slabs.origin[axis]) * slabs.inverse[axis];
    const double t2 = (node.bounds_max[axis] - slabs.origin[axis]) * slabs.inverse[axis];
    const double enter = t1 < t2 ? t1 : t2;
    const double leave = t1 < t2 ? t2 : t1;
    far = leave < far ? leave : far;
    near = enter > near ? enter : near;
  }
  return near <= far && far >= kTolerance;
#endif
}

// BoxEntry of child lane of a block, read from the block: the same bounds in the same places,
// so the same answer and distance bit for bit.
inline bool LaneBoxEntry(const WideBoxes& boxes, std::uint32_t lane, double far_limit,
                         const RaySlabs& slabs, double& near) {
#if defined(__SSE2__)
  return LoadedBoxEntry(_mm_set_pd(boxes.bounds_min[1][lane], boxes.bounds_min[0][lane]),
                        _mm_set_pd(boxes.bounds_max[1][lane], boxes.bounds_max[0][lane]),
                        _mm_load_sd(&boxes.bounds_min[2][lane]),
                        _mm_load_sd(&boxes.bounds_max[2][lane]), far_limit, slabs, near);
#else
  IndexNode node{};
  for (int axis = 0; axis < 3; ++axis) {
    node.bounds_min[axis] = boxes.bounds_min[axis][lane];
    node.bounds_max[axis] = boxes.bounds_max[axis][lane];
  }
  return BoxEntry(node, far_limit, slabs, near);
#endif
}

// BoxEntry of a record's own box (its bounds_min and bounds_max): the single-precision form's
// exact boxes, the same doubles in the same operations.
inline bool RecordBoxEntry(const SceneObject& record, double far_limit, const RaySlabs& slabs,
                           double& near) {
#if defined(__SSE2__)
  return LoadedBoxEntry(_mm_loadu_pd(&record.bounds_min.x), _mm_loadu_pd(&record.bounds_max.x),
                        _mm_load_sd(&record.bounds_min.z), _mm_load_sd(&record.bounds_max.z),
                        far_limit, slabs, near);
#else
  const IndexNode node{{record.bounds_min.x, record.bounds_min.y, record.bounds_min.z},
                       {record.bounds_max.x, record.bounds_max.y, record.bounds_max.z},
                       0};
  return BoxEntry(node, far_limit, slabs, near);
#endif
}

#if defined(__SSE2__)
// BoxEntry of four boxes at once, lane k for boxes' child k: writes each entry distance to
// near[k] and returns a mask with bit k set when that box passes. Each lane goes through the
// operations of the SSE2 BoxEntry in the same order (axes 0 and 1 first, then axis 2), so the
// distances and answers are BoxEntry's bit for bit. Needs a processor with AVX2.
[[gnu::target("avx2")]] inline unsigned LoadedWideBoxEntries(__m256d min_x, __m256d max_x,
                                                             __m256d min_y, __m256d max_y,
                                                             __m256d min_z, __m256d max_z,
                                                             double far_limit,
                                                             const RaySlabs& slabs, double* near) {
  const __m256d origin_x = _mm256_set1_pd(slabs.origin[0]);
  const __m256d origin_y = _mm256_set1_pd(slabs.origin[1]);
  const __m256d origin_z = _mm256_set1_pd(slabs.origin[2]);
  const __m256d inverse_x = _mm256_set1_pd(slabs.inverse[0]);
  const __m256d inverse_y = _mm256_set1_pd(slabs.inverse[1]);
  const __m256d inverse_z = _mm256_set1_pd(slabs.inverse[2]);
  const __m256d lowest = _mm256_set1_pd(-kFar);
  const __m256d limit = _mm256_set1_pd(far_limit);
  const __m256d t1x = _mm256_mul_pd(_mm256_sub_pd(min_x, origin_x), inverse_x);
  const __m256d t2x = _mm256_mul_pd(_mm256_sub_pd(max_x, origin_x), inverse_x);
  const __m256d t1y = _mm256_mul_pd(_mm256_sub_pd(min_y, origin_y), inverse_y);
  const __m256d t2y = _mm256_mul_pd(_mm256_sub_pd(max_y, origin_y), inverse_y);
  const __m256d t1z = _mm256_mul_pd(_mm256_sub_pd(min_z, origin_z), inverse_z);
  const __m256d t2z = _mm256_mul_pd(_mm256_sub_pd(max_z, origin_z), inverse_z);
  const __m256d enter_x = _mm256_max_pd(_mm256_min_pd(t1x, t2x), lowest);
  const __m256d enter_y = _mm256_max_pd(_mm256_min_pd(t1y, t2y), lowest);
  const __m256d leave_x = _mm256_min_pd(_mm256_max_pd(t2x, t1x), limit);
  const __m256d leave_y = _mm256_min_pd(_mm256_max_pd(t2y, t1y), limit);
  __m256d entered = _mm256_max_pd(enter_y, enter_x);
  __m256d far = _mm256_min_pd(leave_y, leave_x);
  far = _mm256_min_pd(_mm256_max_pd(t2z, t1z), far);
  entered = _mm256_max_pd(_mm256_min_pd(t1z, t2z), entered);
  _mm256_storeu_pd(near, entered);
  // Ordered comparisons: false for a NaN, as the scalar <= and >= are.
  const __m256d passes = _mm256_and_pd(_mm256_cmp_pd(entered, far, _CMP_LE_OQ),
                                       _mm256_cmp_pd(far, _mm256_set1_pd(kTolerance), _CMP_GE_OQ));
  return static_cast<unsigned>(_mm256_movemask_pd(passes));
}

[[gnu::target("avx2")]] inline unsigned WideBoxEntries(const WideBoxes& boxes, double far_limit,
                                                       const RaySlabs& slabs, double* near) {
  return LoadedWideBoxEntries(
      _mm256_load_pd(boxes.bounds_min[0]), _mm256_load_pd(boxes.bounds_max[0]),
      _mm256_load_pd(boxes.bounds_min[1]), _mm256_load_pd(boxes.bounds_max[1]),
      _mm256_load_pd(boxes.bounds_min[2]), _mm256_load_pd(boxes.bounds_max[2]), far_limit, slabs,
      near);
}

// WideBoxEntries of the single-precision boxes, widened to double (exactly) and put through the
// same operations.
[[gnu::target("avx2")]] inline unsigned FloatBoxEntries(const FloatBoxes& boxes, double far_limit,
                                                        const RaySlabs& slabs, double* near) {
  return LoadedWideBoxEntries(_mm256_cvtps_pd(_mm_load_ps(boxes.bounds_min[0])),
                              _mm256_cvtps_pd(_mm_load_ps(boxes.bounds_max[0])),
                              _mm256_cvtps_pd(_mm_load_ps(boxes.bounds_min[1])),
                              _mm256_cvtps_pd(_mm_load_ps(boxes.bounds_max[1])),
                              _mm256_cvtps_pd(_mm_load_ps(boxes.bounds_min[2])),
                              _mm256_cvtps_pd(_mm_load_ps(boxes.bounds_max[2])), far_limit, slabs,
                              near);
}
#endif

}  // namespace veltra
