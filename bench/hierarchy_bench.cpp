// Building the hierarchy and searching it, on sphere fields of 10^3 to 10^6 spheres seen from
// one camera, as the benchmark scenes lay them out; and each object kind's intersect.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/search.h"
#include "objects/cone.h"
#include "objects/disc.h"
#include "objects/plane.h"
#include "objects/sphere.h"

namespace veltra {
namespace {

constexpr Vector kEye{0.0, -30.0, 18.0};

// count spheres on a square grid 24 units across, resting on z = 0.
void AddSphereField(ObjectLists& lists, long count) {
  const long side = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(count))));
  const double spacing = 24.0 / static_cast<double>(side);
  for (long i = 0; i < count; ++i) {
    const double x = -12.0 + (static_cast<double>(i % side) + 0.5) * spacing;
    const double y = -12.0 + (static_cast<double>(i / side) + 0.5) * spacing;
    CreateSphere(lists, {x, y, spacing * 0.35}, spacing * 0.35);
  }
}

// Rays from the eye towards random points of the field.
std::vector<Ray> PrimaryRays(int count) {
  Rand15 random(1);
  std::vector<Ray> rays;
  for (int i = 0; i < count; ++i) {
    const Vector target{-12.0 + 24.0 * random.NextUnit(), -12.0 + 24.0 * random.NextUnit(), 0.0};
    rays.push_back({kEye, Normalized(target - kEye)});
  }
  return rays;
}

struct Field {
  ObjectLists lists;
  SceneIndex index;
  explicit Field(long count) {
    AddSphereField(lists, count);
    BuildHierarchy(lists, kDefaultGroupSize);
    index = BuildSceneIndex(lists.objects);
  }
};

// One field of each size, made on first use and kept for every benchmark that needs it.
Field& FieldOf(long count) {
  static std::vector<std::pair<long, std::unique_ptr<Field>>> fields;
  for (auto& [size, field] : fields) {
    if (size == count) return *field;
  }
  fields.emplace_back(count, std::make_unique<Field>(count));
  return *fields.back().second;
}

void BM_BuildHierarchy(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto lists = std::make_unique<ObjectLists>();
    AddSphereField(*lists, state.range(0));
    state.ResumeTiming();
    BuildHierarchy(*lists, kDefaultGroupSize);
    benchmark::DoNotOptimize(lists->objects);
    state.PauseTiming();
    lists.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildHierarchy)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_BuildSceneIndex(benchmark::State& state) {
  const Field& field = FieldOf(state.range(0));
  for (auto _ : state) {
    SceneIndex index = BuildSceneIndex(field.lists.objects);
    benchmark::DoNotOptimize(index.nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Memory per sphere: the records, group nodes and child lists, and the index.
  const double bytes = static_cast<double>(field.lists.store.bytes_used()) +
                       static_cast<double>(field.index.nodes.size() * sizeof(IndexNode));
  state.counters["bytes_per_object"] = bytes / static_cast<double>(state.range(0));
}
BENCHMARK(BM_BuildSceneIndex)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// Nearest hits of primary rays; items are rays.
void BM_IntersectScene(benchmark::State& state) {
  const Field& field = FieldOf(state.range(0));
  const std::vector<Ray> rays = PrimaryRays(4096);
  SearchScratch scratch;
  std::size_t next = 0;
  for (auto _ : state) {
    Hit hit;
    benchmark::DoNotOptimize(IntersectScene(field.index, rays[next], 1e10, hit, nullptr, scratch));
    next = (next + 1) % rays.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntersectScene)->RangeMultiplier(10)->Range(1000, 1000000);

// Shadow rays from the visible points towards a light above the field; items are rays.
void BM_IsBlocked(benchmark::State& state) {
  const Field& field = FieldOf(state.range(0));
  const Vector light{-10.0, -12.0, 20.0};
  struct ShadowRay {
    Ray ray;
    double distance;
    const SceneObject* lit;
  };
  std::vector<ShadowRay> shadows;
  SearchScratch scratch;
  for (const Ray& ray : PrimaryRays(4096)) {
    Hit hit;
    if (!IntersectScene(field.index, ray, 1e10, hit, nullptr, scratch)) continue;
    const Vector point = ray.origin + hit.distance * ray.direction;
    const Vector towards = light - point;
    shadows.push_back({{point, Normalized(towards)}, Length(towards), hit.object});
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const ShadowRay& shadow = shadows[next];
    benchmark::DoNotOptimize(IsBlocked(field.index, shadow.ray, shadow.distance, shadow.lit, scratch));
    next = (next + 1) % shadows.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsBlocked)->RangeMultiplier(10)->Range(1000, 1000000);

// ---- Each kind's intersect, for rays from the eye towards the middle of the field ----------

void RunIntersect(benchmark::State& state, const SceneObject& object) {
  Rand15 random(2);
  std::vector<Ray> rays;
  for (int i = 0; i < 4096; ++i) {
    const Vector target{-2.0 + 4.0 * random.NextUnit(), -2.0 + 4.0 * random.NextUnit(), 4.0 * random.NextUnit()};
    rays.push_back({kEye, Normalized(target - kEye)});
  }
  std::size_t next = 0;
  for (auto _ : state) {
    Hit hit;
    benchmark::DoNotOptimize(object.operations->intersect(object, rays[next], hit));
    next = (next + 1) % rays.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IntersectSphere(benchmark::State& state) {
  ObjectLists lists;
  RunIntersect(state, *CreateSphere(lists, {0.0, 0.0, 1.5}, 1.5));
}
BENCHMARK(BM_IntersectSphere);

void BM_IntersectPlane(benchmark::State& state) {
  ObjectLists lists;
  RunIntersect(state, *CreatePlane(lists, {0.0, 0.0, -1.0}, 0.0));
}
BENCHMARK(BM_IntersectPlane);

void BM_IntersectRing(benchmark::State& state) {
  ObjectLists lists;
  RunIntersect(state, *CreateDisc(lists, {0.0, 0.0, 1.0}, Normalized({0.0, -1.0, 1.0}), 0.5, 2.0));
}
BENCHMARK(BM_IntersectRing);

void BM_IntersectCone(benchmark::State& state) {
  ObjectLists lists;
  RunIntersect(state, *CreateCone(lists, {0.0, 0.0, 0.0}, 1.5, {0.0, 0.0, 3.0}, 0.5));
}
BENCHMARK(BM_IntersectCone);

}  // namespace
}  // namespace veltra
