// Building the hierarchy and searching it, on terrain meshes of 10^3 to 10^6 triangles and sphere
// fields of as many spheres, each seen from one camera as the benchmark scenes lay them out; and
// each object kind's intersect.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/search.h"
#include "objects/cone.h"
#include "objects/disc.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/sphere.h"
#include "objects/triangle.h"

namespace veltra {
namespace {

enum class Layout { kMesh, kSpheres };

struct View {
  Vector eye;
  double half_width;  // of the square the rays aim at, around the origin on z = 0
};

View ViewOf(Layout layout) {
  return layout == Layout::kMesh ? View{{0, -14, 9}, 8.0} : View{{0, -30, 18}, 12.0};
}

double TerrainHeight(double x, double y) {
  return 0.6 * std::sin(x * 0.9) * std::cos(y * 0.7) + 0.25 * std::sin(x * 2.3 + y * 1.7);
}

// count triangles (two per cell) of a wavy terrain 16 units across.
void AddMesh(ObjectLists& lists, long count) {
  const long cells = count / 2;
  long columns = std::max(1L, std::lround(std::sqrt(static_cast<double>(cells) * 1.25)));
  while (cells % columns != 0) --columns;
  const long rows = cells / columns;
  const auto point = [&](long i, long j) {
    const double x = -8.0 + 16.0 * static_cast<double>(i) / static_cast<double>(columns);
    const double y = -8.0 + 16.0 * static_cast<double>(j) / static_cast<double>(rows);
    return Vector{x, y, TerrainHeight(x, y)};
  };
  for (long j = 0; j < rows; ++j) {
    for (long i = 0; i < columns; ++i) {
      CreateTriangle(lists, {point(i, j), point(i + 1, j), point(i + 1, j + 1)});
      CreateTriangle(lists, {point(i, j), point(i + 1, j + 1), point(i, j + 1)});
    }
  }
}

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

void AddScene(ObjectLists& lists, Layout layout, long count) {
  if (layout == Layout::kMesh) {
    AddMesh(lists, count);
  } else {
    AddSphereField(lists, count);
  }
}

// Rays from the eye through a raster of columns x rows points over the scene's square, row by
// row as a render sends them, so that neighbouring rays meet neighbouring boxes.
std::vector<Ray> PrimaryRays(Layout layout, int columns = 160, int rows = 120) {
  const View view = ViewOf(layout);
  std::vector<Ray> rays;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      const Vector target{view.half_width * (2.0 * (i + 0.5) / columns - 1.0),
                          view.half_width * (1.0 - 2.0 * (j + 0.5) / rows), 0.0};
      rays.push_back({view.eye, Normalized(target - view.eye)});
    }
  }
  return rays;
}

struct BuiltScene {
  ObjectLists lists;
  SceneIndex index;
  BuiltScene(Layout layout, long count) {
    AddScene(lists, layout, count);
    BuildHierarchy(lists, kDefaultGroupSize);
    index = BuildSceneIndex(lists.objects);
  }
};

// One scene of each layout and size, made on first use and kept for every benchmark.
const BuiltScene& SceneOf(Layout layout, long count) {
  static std::map<std::pair<Layout, long>, std::unique_ptr<BuiltScene>> scenes;
  auto& scene = scenes[{layout, count}];
  if (!scene) scene = std::make_unique<BuiltScene>(layout, count);
  return *scene;
}

// Scene sizes, each built on one thread and on eight.
void SizesOnOneAndEightThreads(benchmark::internal::Benchmark* benchmark) {
  for (long count : {1000L, 10000L, 100000L, 1000000L}) {
    for (long threads : {1L, 8L}) benchmark->Args({count, threads});
  }
  benchmark->ArgNames({"objects", "threads"});
}

void BM_BuildHierarchy(benchmark::State& state, Layout layout) {
  for (auto _ : state) {
    state.PauseTiming();
    auto lists = std::make_unique<ObjectLists>();
    AddScene(*lists, layout, state.range(0));
    state.ResumeTiming();
    BuildHierarchy(*lists, kDefaultGroupSize, static_cast<int>(state.range(1)));
    benchmark::DoNotOptimize(lists->objects);
    state.PauseTiming();
    lists.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_BuildHierarchy, mesh, Layout::kMesh)
    ->Apply(SizesOnOneAndEightThreads)
    ->Unit(benchmark::kMillisecond);

void BM_BuildSceneIndex(benchmark::State& state, Layout layout) {
  const BuiltScene& scene = SceneOf(layout, state.range(0));
  for (auto _ : state) {
    SceneIndex index = BuildSceneIndex(scene.lists.objects, static_cast<int>(state.range(1)));
    benchmark::DoNotOptimize(index.nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Memory per object: the records, group nodes and child lists, and the index.
  const double bytes = static_cast<double>(scene.lists.store.bytes_used()) +
                       static_cast<double>(scene.index.nodes.size() * sizeof(IndexNode)) +
                       static_cast<double>(scene.index.wide.size() * sizeof(WideBoxes));
  state.counters["bytes_per_object"] = bytes / static_cast<double>(state.range(0));
}
BENCHMARK_CAPTURE(BM_BuildSceneIndex, mesh, Layout::kMesh)
    ->Apply(SizesOnOneAndEightThreads)
    ->Unit(benchmark::kMillisecond);

// Nearest hits of primary rays; items are rays.
void BM_IntersectScene(benchmark::State& state, Layout layout) {
  const BuiltScene& scene = SceneOf(layout, state.range(0));
  const std::vector<Ray> rays = PrimaryRays(layout);
  SearchScratch scratch;
  std::size_t next = 0;
  for (auto _ : state) {
    Hit hit;
    benchmark::DoNotOptimize(IntersectScene(scene.index, rays[next], 1e10, hit, nullptr, scratch));
    next = (next + 1) % rays.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_IntersectScene, mesh, Layout::kMesh)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);
BENCHMARK_CAPTURE(BM_IntersectScene, spheres, Layout::kSpheres)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);

// Shadow rays from the visible points towards a light above the scene; items are rays.
void BM_IsBlocked(benchmark::State& state, Layout layout) {
  const BuiltScene& scene = SceneOf(layout, state.range(0));
  const Vector light{-10.0, -12.0, 20.0};
  struct ShadowRay {
    Ray ray;
    double distance;
    const SceneObject* lit;
  };
  std::vector<ShadowRay> shadows;
  SearchScratch scratch;
  for (const Ray& ray : PrimaryRays(layout)) {
    Hit hit;
    if (!IntersectScene(scene.index, ray, 1e10, hit, nullptr, scratch)) continue;
    const Vector point = ray.origin + hit.distance * ray.direction;
    const Vector towards = light - point;
    shadows.push_back({{point, Normalized(towards)}, Length(towards), hit.object});
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const ShadowRay& shadow = shadows[next];
    benchmark::DoNotOptimize(
        IsBlocked(scene.index, shadow.ray, shadow.distance, shadow.lit, scratch));
    next = (next + 1) % shadows.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_IsBlocked, mesh, Layout::kMesh)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK_CAPTURE(BM_IsBlocked, spheres, Layout::kSpheres)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);

// ---- Each kind's intersect, for rays from the sphere field's eye towards its middle ---------

void RunIntersect(benchmark::State& state, const SceneObject& object) {
  const Vector eye = ViewOf(Layout::kSpheres).eye;
  Rand15 random(2);
  std::vector<Ray> rays;
  for (int i = 0; i < 4096; ++i) {
    const Vector target{-2.0 + 4.0 * random.NextUnit(), -2.0 + 4.0 * random.NextUnit(),
                        4.0 * random.NextUnit()};
    rays.push_back({eye, Normalized(target - eye)});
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

const std::array<Vector, 3> kFacingTriangle = {Vector{-2.0, 0.0, 0.0}, Vector{2.0, 0.0, 0.0},
                                               Vector{0.0, 0.0, 4.0}};

void BM_IntersectTriangle(benchmark::State& state) {
  ObjectLists lists;
  RunIntersect(state, *CreateTriangle(lists, kFacingTriangle));
}
BENCHMARK(BM_IntersectTriangle);

void BM_IntersectPatch(benchmark::State& state) {
  ObjectLists lists;
  PatchInput input{kFacingTriangle[0], Normalized({-0.3, -1.0, 0.0}),
                   kFacingTriangle[1], Normalized({0.3, -1.0, 0.0}),
                   kFacingTriangle[2], Normalized({0.0, -1.0, 0.3})};
  RunIntersect(state, *CreatePatch(lists, input));
}
BENCHMARK(BM_IntersectPatch);

}  // namespace
}  // namespace veltra
