// How a render draws its random numbers, so that bands of rows can be traced on several
// threads and still give the bytes of one stream drawn from top to bottom.
#pragma once

#include <cstdint>

#include "hierarchy/scene_index.h"
#include "scene/scene.h"

namespace veltra {

enum class RandomUse {
  kNone,            // nothing is drawn
  kFixedPerSample,  // every primary sample draws the same number of values
  kDependsOnHits,   // how many values a row draws depends on what its rays hit
};

struct RandomPlan {
  RandomUse use = RandomUse::kNone;
  std::uint64_t draws_per_sample = 0;  // for kFixedPerSample
};

// Jitter draws two values per sample and a lens four per lens ray; smooth-shadow lights, fuzzy
// surfaces and the adaptive sampler's varying sample count make the draws depend on the hits.
// The index holds the scene's objects.
RandomPlan PlanRandomDraws(const Scene& scene, const SceneIndex& index);

// How many values one stream has drawn when the sampler starts its first sample for row, when
// the plan is kFixedPerSample (or kNone, which draws nothing). For the quick sampler that first
// sample belongs to the row of samples above the row.
std::uint64_t DrawsBeforeRow(const RandomPlan& plan, const RenderSettings& settings, int row);

}  // namespace veltra
