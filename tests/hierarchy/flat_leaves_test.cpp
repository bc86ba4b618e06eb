#include "hierarchy/flat_leaves.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/search.h"
#include "objects/cone.h"
#include "objects/disc.h"
#include "objects/plane.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "tests/hierarchy/test_objects.h"
#include "tests/support/object_properties.h"

namespace veltra {
namespace {

using testing::AddFixedHit;

std::uint64_t Bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// One scene searched two ways: through its index as built, which has the flat list, and
// through the same index without it, which the walk searches.
struct TwoSearches {
  ObjectLists lists;
  std::vector<const SceneObject*> objects;
  SceneIndex flat;
  SceneIndex walk;
  SearchScratch flat_scratch;
  SearchScratch walk_scratch;
  int rays = 0;
  int hits = 0;

  const SceneObject* Keep(const SceneObject* object) {
    objects.push_back(object);
    return object;
  }
  void Build(BoxWidth width = BoxWidth::kAuto) {
    BuildHierarchy(lists, kDefaultGroupSize);
    flat = BuildSceneIndex(lists.objects, 1, width);
    walk = BuildSceneIndex(lists.objects, 1, width);
    walk.flat.reset();
  }
  // The same nearest hit, bit for bit, and the same shadow answer, the flat search keeping its
  // hint from call to call.
  void ExpectSame(const Ray& ray, double limit, const SceneObject* skip, BlockerHint& hint) {
    ++rays;
    Hit expected;
    Hit actual;
    const int found = IntersectScene(walk, ray, limit, expected, skip, walk_scratch);
    ASSERT_EQ(IntersectScene(flat, ray, limit, actual, skip, flat_scratch), found);
    ASSERT_EQ(IsBlocked(flat, ray, limit, skip, flat_scratch, &hint),
              IsBlocked(walk, ray, limit, skip, walk_scratch));
    if (found == 0) return;
    ++hits;
    ASSERT_EQ(actual.object, expected.object);
    ASSERT_EQ(Bits(actual.distance), Bits(expected.distance));
    ASSERT_EQ(actual.entering, expected.entering);
  }
};

// Spheres (some equal, some resting on the same floor, so that boxes share faces and hits tie),
// planes, and objects of the other kinds, which the flat list intersects through their tables.
void AddSmallScene(TwoSearches& scene, Rand15& random, int count) {
  for (int i = 0; i < count; ++i) {
    const Vector center = testing::RandomPoint(random, 4.0);
    const double size = 0.3 + random.NextUnit();
    switch (random.Next() % 8) {
      case 0:
        scene.Keep(CreatePlane(scene.lists, testing::RandomUnitVector(random),
                               4.0 * random.NextUnit() - 2.0));
        break;
      case 1:
        scene.Keep(CreateDisc(scene.lists, center, testing::RandomUnitVector(random), 0.0, size));
        break;
      case 2:
        scene.Keep(
            CreateTriangle(scene.lists, {center + size * testing::RandomUnitVector(random),
                                         center + size * testing::RandomUnitVector(random),
                                         center + size * testing::RandomUnitVector(random)}));
        break;
      case 3:
        scene.Keep(CreateCone(scene.lists, center, size, center + testing::RandomUnitVector(random),
                              0.3 * size));
        break;
      case 4:  // the same sphere twice
        scene.Keep(CreateSphere(scene.lists, {1.0, 1.0, 1.0}, 1.0));
        break;
      case 5:  // on the floor z = 0, as the benchmark's spheres stand
        scene.Keep(CreateSphere(scene.lists, {center.x, center.y, size}, size));
        break;
      default:
        scene.Keep(CreateSphere(scene.lists, center, size));
    }
  }
}

// A direction with an awkward component now and then: zero, or so small that its inverse
// overflows (slab distances then are not monotonic and the flat search must defer).
Vector AwkwardDirection(Rand15& random, int i) {
  Vector direction = testing::RandomUnitVector(random);
  switch (i % 7) {
    case 1:
      direction.z = 0.0;
      break;
    case 2:
      direction.y = std::numeric_limits<double>::denorm_min();
      break;
    case 3:
      direction = {0.0, 0.0, i % 2 == 0 ? 1.0 : -1.0};
      break;
    default:
      return direction;
  }
  return Normalized(direction);
}

TEST(FlatLeaves, GivesTheWalksAnswersOnSmallScenes) {
  for (BoxWidth width : {BoxWidth::kAuto, BoxWidth::kSse2}) {
    for (int count = 2; count <= static_cast<int>(FlatLeaves::kMaxObjects); ++count) {
      SCOPED_TRACE(::testing::Message() << count << " objects, width " << static_cast<int>(width));
      TwoSearches scene;
      Rand15 random(static_cast<std::uint32_t>(100 * count + static_cast<int>(width)));
      AddSmallScene(scene, random, count);
      scene.Build(width);
      ASSERT_NE(scene.flat.flat, nullptr);
      BlockerHint hints[2];
      Ray ray;
      for (int i = 0; i < 3000; ++i) {
        // Rays in bursts from one origin, as a point's shadow and reflected rays are; some
        // from a point the last ray hit.
        if (i % 4 == 0) {
          ray.origin = testing::RandomPoint(random, 6.0);
          Hit hit;
          if (i % 8 == 0 &&
              IntersectScene(scene.walk, ray, kFar, hit, nullptr, scene.walk_scratch) == 1) {
            ray.origin = ray.origin + hit.distance * ray.direction;
          }
        }
        ray.direction = AwkwardDirection(random, i);
        if (i % 2 == 0) {  // towards an object, most of these rays hit it
          const SceneObject& target = *scene.objects[random.Next() % scene.objects.size()];
          const Vector toward = 0.5 * (target.bounds_min + target.bounds_max) - ray.origin;
          if (LengthSquared(toward) > 1e-6 && LengthSquared(toward) < 1e6) {
            ray.direction = Normalized(toward + 0.3 * testing::RandomUnitVector(random));
          }
        }
        const double limit = i % 3 == 0 ? kFar : 8.0 * random.NextUnit();
        const SceneObject* skip =
            i % 5 == 0 ? scene.objects[random.Next() % scene.objects.size()] : nullptr;
        ASSERT_NO_FATAL_FAILURE(scene.ExpectSame(ray, limit, skip, hints[i % 2])) << "ray " << i;
      }
      EXPECT_GT(scene.hits, 300);
    }
  }
}

// Every number of spheres the list holds, each pair of lanes taken by its own code: with a
// floor plane beside them where there is room, from one sphere to sixteen.
TEST(FlatLeaves, GivesTheWalksAnswersWithEveryNumberOfSpheres) {
  for (int spheres = 1; spheres <= static_cast<int>(FlatLeaves::kMaxObjects); ++spheres) {
    SCOPED_TRACE(::testing::Message() << spheres << " spheres");
    TwoSearches scene;
    Rand15 random(static_cast<std::uint32_t>(500 + spheres));
    for (int i = 0; i < spheres; ++i) {
      const double size = 0.3 + random.NextUnit();
      const Vector center = testing::RandomPoint(random, 4.0);
      scene.Keep(CreateSphere(scene.lists, {center.x, center.y, size}, size));
    }
    if (spheres < static_cast<int>(FlatLeaves::kMaxObjects)) {
      scene.Keep(CreatePlane(scene.lists, {0.0, 0.0, 1.0}, 0.0));
    }
    scene.Build();
    ASSERT_NE(scene.flat.flat, nullptr);
    ASSERT_EQ(scene.flat.flat->sphere_count, static_cast<std::size_t>(spheres));
    BlockerHint hints[2];
    Ray ray;
    for (int i = 0; i < 1500; ++i) {
      if (i % 3 == 0) ray.origin = testing::RandomPoint(random, 6.0);
      // Towards each sphere in turn, so that every lane is met.
      const SceneObject& target =
          *scene.objects[static_cast<std::size_t>(i) % scene.objects.size()];
      const Vector toward = 0.5 * (target.bounds_min + target.bounds_max) - ray.origin;
      ray.direction = LengthSquared(toward) > 1e-6 && LengthSquared(toward) < 1e6
                          ? Normalized(toward + 0.2 * testing::RandomUnitVector(random))
                          : testing::RandomUnitVector(random);
      const double limit = i % 2 == 0 ? kFar : 8.0 * random.NextUnit();
      ASSERT_NO_FATAL_FAILURE(scene.ExpectSame(ray, limit, nullptr, hints[i % 2])) << "ray " << i;
    }
    EXPECT_GT(scene.hits, 500);
  }
}

// Objects hit at a fixed distance whatever their box: hits nearer than the box, equal hits in
// boxes entered at equal distances, boxes the ray misses: the cases where the walk's own order
// decides, which the flat search must leave to it.
TEST(FlatLeaves, LeavesTheWalksOrderToTheWalk) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    TwoSearches scene;
    Rand15 random(seed);
    const int count = 2 + static_cast<int>(random.Next() % 15);
    for (int i = 0; i < count; ++i) {
      const double x0 = static_cast<double>(random.Next() % 4);
      const double x1 = x0 + 1.0 + static_cast<double>(random.Next() % 3);
      const double distance = static_cast<double>(random.Next() % 6);
      scene.Keep(AddFixedHit(scene.lists, {x0, -1.0, -1.0}, {x1, 1.0, 1.0}, distance));
    }
    scene.Build();
    BlockerHint hint;
    for (int i = 0; i < 40; ++i) {
      const Ray ray{{static_cast<double>(random.Next() % 5) - 1.0, 0.0, 0.0},
                    {i % 2 == 0 ? 1.0 : -1.0, 0.0, 0.0}};
      const double limit = i % 3 == 0 ? kFar : static_cast<double>(random.Next() % 7);
      ASSERT_NO_FATAL_FAILURE(scene.ExpectSame(ray, limit, nullptr, hint)) << "ray " << i;
    }
  }
}

// Ordinary rays at ordinary spheres are decided by the flat search itself: the walk is left
// only the rare ties.
TEST(FlatLeaves, DecidesOrdinaryRaysItself) {
  TwoSearches scene;
  Rand15 random(77);
  for (int i = 0; i < 7; ++i) {
    scene.Keep(CreateSphere(scene.lists, testing::RandomPoint(random, 4.0), 0.5));
  }
  scene.Keep(CreatePlane(scene.lists, {0.0, 0.0, 1.0}, 5.0));
  scene.Build();
  ASSERT_NE(scene.flat.flat, nullptr);
  FlatOrigins origins;
  int undecided = 0;
  int blocked = 0;
  for (int i = 0; i < 2000; ++i) {
    const Ray ray{testing::RandomPoint(random, 6.0), testing::RandomUnitVector(random)};
    Hit hit;
    if (FlatNearestHit(*scene.flat.flat, ray, kFar, hit, nullptr, origins) == kFlatUndecided) {
      ++undecided;
    }
    const int answer = FlatBlocked(*scene.flat.flat, ray, 3.0, nullptr, origins, nullptr);
    ASSERT_NE(answer, kFlatUndecided);
    blocked += answer;
  }
  EXPECT_LT(undecided, 20);
  EXPECT_GT(blocked, 100);
  // A ray whose slab distances are not monotonic, at an object it meets: left to the walk.
  const SceneObject& sphere = *scene.objects[0];
  const Vector above = 0.5 * (sphere.bounds_min + sphere.bounds_max) + Vector{0.0, 0.0, 3.0};
  const Ray tiny{above, {0.0, std::numeric_limits<double>::denorm_min(), -1.0}};
  Hit hit;
  EXPECT_EQ(FlatNearestHit(*scene.flat.flat, tiny, kFar, hit, nullptr, origins), kFlatUndecided);
  EXPECT_EQ(FlatBlocked(*scene.flat.flat, tiny, kFar, nullptr, origins, nullptr), kFlatUndecided);
}

// A plane's box is the whole range, whose slab test the flat search tells without the
// divisions where it can: origins near and beyond its bounds, direction components of every
// size, limits below the tolerance.
TEST(FlatLeaves, WholeRangeBoxesAsTheWalkTestsThem) {
  TwoSearches scene;
  scene.Keep(CreatePlane(scene.lists, {0.0, 0.0, 1.0}, 0.0));
  scene.Keep(CreatePlane(scene.lists, {0.3, -0.2, -1.0}, 4.0));
  scene.Keep(CreateSphere(scene.lists, {1.0, 2.0, 3.0}, 1.0));
  scene.Build();
  ASSERT_NE(scene.flat.flat, nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  const double origins[] = {0.0, 3.0, 9.9e8, 1e9, 1.0000001e9, 5e9, -9.99e9, 1.5e10, inf};
  const double directions[] = {0.0, 1e-310, 1e-300, 0.5, -0.7, 2.0, -2.5, 3.0};
  const double limits[] = {1e-4, 0.001, 0.5, 1e9, kFar};
  BlockerHint hint;
  for (double origin : origins) {
    for (double dx : directions) {
      for (double dz : directions) {
        for (double limit : limits) {
          for (int axis = 0; axis < 3; ++axis) {
            // From above the first plane, on it (a hit at 0, which only the tolerance on the
            // box's exit turns away) and just above it.
            for (double height : {1.0, 0.0, 5e-5}) {
              Vector from{0.5, -0.5, height};
              Component(from, axis) = axis == 2 ? origin + height : origin;
              const Ray ray{from, {dx, 0.25, -dz}};
              ASSERT_NO_FATAL_FAILURE(scene.ExpectSame(ray, limit, nullptr, hint))
                  << origin << " " << dx << " " << dz << " " << limit << " axis " << axis
                  << " height " << height;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(scene.hits, 100);
}

TEST(FlatLeaves, ListsSmallNestingHierarchiesOnly) {
  // The objects live in lists, which the flat list points into.
  std::vector<std::unique_ptr<ObjectLists>> kept;
  const auto flat_of = [&kept](int spheres, bool with_plane, bool inverted) {
    ObjectLists& lists = *kept.emplace_back(std::make_unique<ObjectLists>());
    for (int i = 0; i < spheres; ++i) CreateSphere(lists, {2.0 * i, 0.0, 0.0}, 0.5);
    if (with_plane) CreatePlane(lists, {0.0, 0.0, 1.0}, 1.0);
    if (inverted) AddFixedHit(lists, {6.0, 0.0, 0.0}, {5.0, 1.0, 1.0});
    BuildHierarchy(lists, kDefaultGroupSize);
    return BuildSceneIndex(lists.objects).flat;
  };
  EXPECT_EQ(flat_of(1, false, false), nullptr) << "a lone object is searched without boxes";
  EXPECT_EQ(flat_of(0, false, false), nullptr) << "nothing to search";
  EXPECT_EQ(flat_of(4, false, true), nullptr) << "boxes that do not nest";
  EXPECT_EQ(flat_of(static_cast<int>(FlatLeaves::kMaxObjects), true, false), nullptr);
  const auto full = flat_of(static_cast<int>(FlatLeaves::kMaxObjects) - 1, true, false);
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->count, FlatLeaves::kMaxObjects);
  int planes = 0;
  for (std::size_t i = 0; i < full->count; ++i) {
    const SceneObject& object = *full->objects[i];
    EXPECT_EQ(full->boxes[i].object(), &object);
    EXPECT_EQ(full->boxes[i].bounds_min[0], object.bounds_min.x);
    EXPECT_EQ(full->boxes[i].bounds_max[2], object.bounds_max.z);
    EXPECT_EQ(full->kinds[i], object.kind == KIND_PLANE ? FlatKind::kPlane : FlatKind::kSphere);
    if (object.kind == KIND_PLANE) ++planes;
  }
  EXPECT_EQ(planes, 1);
  ObjectLists lists;
  CreateDisc(lists, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 0.0, 1.0);
  CreateSphere(lists, {3.0, 0.0, 0.0}, 1.0);
  BuildHierarchy(lists, kDefaultGroupSize);
  const SceneIndex index = BuildSceneIndex(lists.objects);
  ASSERT_NE(index.flat, nullptr);
  int others = 0;
  for (std::size_t i = 0; i < index.flat->count; ++i) {
    if (index.flat->kinds[i] == FlatKind::kOther) ++others;
  }
  EXPECT_EQ(others, 1);
}

// What is worked out from an origin is kept per list and per origin: rays from other origins,
// or searches of another list, in between never lend theirs.
TEST(FlatLeaves, KeepsWhatAnOriginGaveApart) {
  TwoSearches first;
  TwoSearches second;
  for (TwoSearches* scene : {&first, &second}) {
    const double shift = scene == &first ? 0.0 : 0.5;
    scene->Keep(CreateSphere(scene->lists, {3.0 + shift, 0.0, 0.0}, 1.0));
    scene->Keep(CreateSphere(scene->lists, {0.0, 3.0 + shift, 0.0}, 1.0));
    scene->Keep(CreatePlane(scene->lists, {0.0, 0.0, 1.0}, 2.0 + shift));
    scene->Build();
  }
  FlatOrigins origins;  // shared by both lists, as one thread's scratch would be
  Rand15 random(5);
  const Vector origins_used[3] = {{0.0, 0.0, 0.0}, {-0.0, 0.0, 0.0}, {0.1, -0.2, 0.3}};
  for (int i = 0; i < 600; ++i) {
    TwoSearches& scene = i % 3 == 0 ? second : first;
    const Ray ray{origins_used[random.Next() % 3], testing::RandomUnitVector(random)};
    Hit expected;
    Hit actual;
    const int found = IntersectScene(scene.walk, ray, kFar, expected, nullptr, scene.walk_scratch);
    const int flat = FlatNearestHit(*scene.flat.flat, ray, kFar, actual, nullptr, origins);
    ASSERT_NE(flat, kFlatUndecided) << "ray " << i;
    ASSERT_EQ(flat, found) << "ray " << i;
    if (found) {
      ASSERT_EQ(Bits(actual.distance), Bits(expected.distance)) << "ray " << i;
    }
  }
}

}  // namespace
}  // namespace veltra
