// The four-wide box test and the copies of the boxes it reads: it must give the entry distance
// and the answer of the one-box test bit for bit, whatever the ray, so that both widths of the
// search open the same boxes in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/search.h"
#include "objects/patch.h"
#include "objects/sphere.h"
#include "tests/hierarchy/test_objects.h"
#include "tests/support/object_properties.h"

namespace veltra {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool HasAvx2() {
  return ResolvedBoxWidth(BoxWidth::kAvx2) == BoxWidth::kAvx2;
}

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A direction or origin component: mostly ordinary, often one of the values the slab test
// treats specially.
double SpecialOrRandom(Rand15& random, double scale) {
  static constexpr double kSpecial[] = {0.0,    -0.0,    kInf,  -kInf, kNaN,
                                        1e-300, -1e-300, 1e300, 1.0,   -1.0};
  const unsigned pick = random.Next() % 20;
  if (pick < std::size(kSpecial)) return kSpecial[pick];
  return scale * (2.0 * random.NextUnit() - 1.0);
}

// A box bound: mostly random, sometimes infinite, zero of either sign or equal to the other
// bound (a flat box).
void RandomBox(Rand15& random, double (&low)[3], double (&high)[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    double a = 10.0 * (2.0 * random.NextUnit() - 1.0);
    double b = a + 5.0 * random.NextUnit();
    switch (random.Next() % 12) {
      case 0:
        a = -kInf;
        break;
      case 1:
        b = kInf;
        break;
      case 2:
        b = a;
        break;
      case 3:
        a = -0.0;
        b = 0.0;
        break;
      case 4:
        a = 0.0;
        break;
      case 5:
        std::swap(a, b);
        break;  // inverted
      case 6:
        b = kNaN;
        break;
      default:
        break;
    }
    low[axis] = a;
    high[axis] = b;
  }
}

TEST(WideBoxEntries, GivesTheOneBoxTestsDistancesAndAnswersBitForBit) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  Rand15 random(4242);
  int passed = 0;
  int failed = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    Ray ray;
    ray.origin = {SpecialOrRandom(random, 20.0), SpecialOrRandom(random, 20.0),
                  SpecialOrRandom(random, 20.0)};
    ray.direction = {SpecialOrRandom(random, 1.0), SpecialOrRandom(random, 1.0),
                     SpecialOrRandom(random, 1.0)};
    // Mostly finite origins, which are what renders give; the rest as drawn.
    if (trial % 4 != 0) {
      ray.origin = testing::RandomPoint(random, 20.0);
    }
    const RaySlabs slabs = MakeRaySlabs(ray);
    const double limit = trial % 3 == 0 ? kFar : 30.0 * random.NextUnit();
    WideBoxes wide;
    IndexNode nodes[4];
    for (int lane = 0; lane < 4; ++lane) {
      nodes[lane] = IndexNode{};
      RandomBox(random, nodes[lane].bounds_min, nodes[lane].bounds_max);
      for (int axis = 0; axis < 3; ++axis) {
        wide.bounds_min[axis][lane] = nodes[lane].bounds_min[axis];
        wide.bounds_max[axis][lane] = nodes[lane].bounds_max[axis];
      }
    }
    double wide_near[4];
    const unsigned passes = WideBoxEntries(wide, limit, slabs, wide_near);
    for (int lane = 0; lane < 4; ++lane) {
      double near = 0.0;
      const bool expected = BoxEntry(nodes[lane], limit, slabs, near);
      ASSERT_EQ((passes >> lane & 1u) != 0, expected) << "trial " << trial << " lane " << lane;
      ASSERT_EQ(Bits(wide_near[lane]), Bits(near)) << "trial " << trial << " lane " << lane << ": "
                                                   << wide_near[lane] << " against " << near;
      // One lane read from the block, as a blocker hint tests it.
      double lane_near = 0.0;
      ASSERT_EQ(LaneBoxEntry(wide, static_cast<std::uint32_t>(lane), limit, slabs, lane_near),
                expected)
          << "trial " << trial << " lane " << lane;
      ASSERT_EQ(Bits(lane_near), Bits(near)) << "trial " << trial << " lane " << lane;
      (expected ? passed : failed) += 1;
    }
    ASSERT_EQ(passes >> 4, 0u);
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(passed, 2000);
  EXPECT_GT(failed, 20000);
}

// Whether two nodes hold the same bytes.
bool SameNode(const IndexNode& a, const IndexNode& b) {
  return std::memcmp(&a, &b, sizeof(IndexNode)) == 0;
}

// Whether a group of the exact blocks starts in lane 2, sharing its block with another.
bool SomeGroupsShareABlock(const SceneIndex& index) {
  for (std::uint32_t place = 0; place < index.places(); ++place) {
    IndexNode node{};
    node.item = index.ItemAt(place);
    if (node.is_group() && index.first_child_place(node) % 4 == 2) return true;
  }
  return false;
}

// Whether some object or group below the root has its group's box exactly (kSameBoxBit): the
// walks that take such a child by its own box test must find it passing as its group did.
bool SomeChildHasItsGroupsBox(const SceneIndex& index) {
  for (std::uint32_t place = 0; place < index.places(); ++place) {
    if ((index.ItemAt(place) & IndexNode::kSameBoxBit) != 0) return true;
  }
  return false;
}

TEST(BuildSceneIndex, LaysEachGroupsChildrenFourByFour) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // Groups of up to nine children: one, two or three blocks of four, the last one padded; and
  // groups of two, which pair up within the subtrees a hierarchy this large is split into, the
  // second in lanes 2 and 3 of the first's block.
  for (const auto& [group_size, objects] : {std::pair{9, 200}, std::pair{2, 6000}}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(::testing::Message()
                   << "groups of " << group_size << ", " << threads << " threads");
      ObjectLists lists;
      Rand15 random(77);
      for (int i = 0; i < objects; ++i) {
        const Vector low = testing::RandomPoint(random, 10.0);
        testing::AddFixedHit(lists, low,
                             low + Vector{random.NextUnit(), random.NextUnit(), random.NextUnit()});
      }
      BuildHierarchy(lists, group_size);
      const SceneIndex narrow = BuildSceneIndex(lists.objects, 1, BoxWidth::kSse2);
      EXPECT_TRUE(narrow.wide.empty());
      const SceneIndex index = BuildSceneIndex(lists.objects, threads, BoxWidth::kAvx2);
      // Only the root is a node; the rest lies in the blocks, each lane holding one child or
      // padding.
      ASSERT_EQ(index.nodes.size(), 1u);
      EXPECT_EQ(index.places(), index.wide.size() * 4);
      std::vector<int> owners(index.places(), 0);
      bool some_shared = false;
      bool some_group_child = false;
      // Both forms walked side by side from their roots: the same children in the same order.
      std::vector<std::pair<IndexNode, IndexNode>> groups{{narrow.nodes[0], index.nodes[0]}};
      while (!groups.empty()) {
        const auto [one, four] = groups.back();
        groups.pop_back();
        ASSERT_TRUE(four.is_group());
        const std::uint32_t count = one.child_count();
        ASSERT_EQ(four.child_count(), count);
        const std::uint32_t first = index.first_child_place(four);
        // A group starts a block, or is a group of two sharing one.
        ASSERT_TRUE(first % 4 == 0 || (first % 4 == 2 && count == 2)) << first;
        if (first % 4 == 2) some_shared = true;
        for (std::uint32_t k = 0; k < count; ++k) {
          SCOPED_TRACE(::testing::Message() << "child " << k);
          ASSERT_LT(first + k, owners.size());
          ++owners[first + k];
          const IndexNode lane = index.NodeAt(first + k);
          const IndexNode& node = narrow.nodes[one.first_child() + k];
          EXPECT_EQ(std::memcmp(lane.bounds_min, node.bounds_min, sizeof node.bounds_min), 0);
          EXPECT_EQ(std::memcmp(lane.bounds_max, node.bounds_max, sizeof node.bounds_max), 0);
          if (node.is_group()) {
            some_group_child = true;
            EXPECT_EQ(lane.item & 0xFFFFFFFFu, node.item & 0xFFFFFFFFu);
            groups.emplace_back(node, lane);
          } else {
            EXPECT_EQ(lane.item, node.item);
          }
        }
      }
      // Every lane no child took is padding.
      std::size_t padding = 0;
      for (std::uint32_t place = 0; place < owners.size(); ++place) {
        ASSERT_LE(owners[place], 1) << "place " << place;
        if (owners[place] == 1) continue;
        ++padding;
        EXPECT_TRUE(SameNode(index.NodeAt(place), IndexNode{})) << "place " << place;
      }
      EXPECT_GT(padding, 0u);
      EXPECT_EQ(some_shared, group_size == 2);
      EXPECT_TRUE(some_group_child);
      EXPECT_EQ(SomeGroupsShareABlock(index), group_size == 2);
      // Unfolded into nodes, the four-wide form is the SSE2 form.
      const IndexNodes unfolded = NodesOf(index);
      ASSERT_EQ(unfolded.size(), narrow.nodes.size());
      for (std::size_t i = 0; i < unfolded.size(); ++i) {
        ASSERT_TRUE(SameNode(unfolded[i], narrow.nodes[i])) << "node " << i;
      }
      EXPECT_EQ(index.boxes_nest, narrow.boxes_nest);
    }
  }
}

// The single-precision bounds hold the double ones: the nearest float on the right side, or
// infinity beyond the float range.
TEST(FloatBounds, RoundOutwardsToTheNearestFloat) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kFInf = std::numeric_limits<float>::infinity();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  const struct {
    double bound;
    float below;
    float above;
  } cases[] = {
      {0.0, 0.0f, 0.0f},
      {1.0, 1.0f, 1.0f},
      {-2.5, -2.5f, -2.5f},
      {0.1, std::nextafter(0.1f, 0.0f), 0.1f},  // 0.1f is 0.100000001...
      {1.0 + 1e-12, 1.0f, std::nextafter(1.0f, 2.0f)},
      {-1.0 - 1e-12, std::nextafter(-1.0f, -2.0f), -1.0f},
      {1e-310, 0.0f, kTiny},  // a double subnormal, below the least float
      {-1e-310, -kTiny, -0.0f},
      {static_cast<double>(kTiny), kTiny, kTiny},
      {static_cast<double>(kMax), kMax, kMax},
      {static_cast<double>(kMax) * (1.0 + 1e-15), kMax, kFInf},  // just beyond the range
      {-static_cast<double>(kMax) * (1.0 + 1e-15), -kFInf, -kMax},
      {1e300, kMax, kFInf},
      {kInf, kMax, kFInf},
      {-kInf, -kFInf, -kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bound);
    const float below = FloatBelow(c.bound);
    const float above = FloatAbove(c.bound);
    EXPECT_EQ(below, c.below);
    EXPECT_EQ(above, c.above);
    EXPECT_LE(static_cast<double>(below), c.bound);
    EXPECT_GE(static_cast<double>(above), c.bound);
  }
  EXPECT_TRUE(std::isnan(FloatBelow(kNaN)));
  EXPECT_TRUE(std::isnan(FloatAbove(kNaN)));
  // Random bounds: the float next beyond each rounded bound lies beyond the bound (none nearer).
  Rand15 random(99);
  for (int i = 0; i < 20000; ++i) {
    const double bound =
        std::ldexp(2.0 * random.NextUnit() - 1.0, static_cast<int>(random.Next() % 300) - 150);
    const float below = FloatBelow(bound);
    const float above = FloatAbove(bound);
    ASSERT_LE(static_cast<double>(below), bound) << bound;
    ASSERT_GE(static_cast<double>(above), bound) << bound;
    ASSERT_GT(static_cast<double>(std::nextafter(below, kFInf)), bound) << bound;
    ASSERT_LT(static_cast<double>(std::nextafter(above, -kFInf)), bound) << bound;
  }
}

// A bound for the single-precision boxes' test: random, or near and beyond the float range, or
// below the least float.
double AwkwardBound(Rand15& random, double ordinary) {
  static constexpr double kAwkward[] = {
      3.4028234663852886e38, 3.4028235677973366e38, 1e39, 1e300, 1e-310, 1.4e-45, 0.0, -0.0};
  const unsigned pick = random.Next() % 24;
  if (pick < std::size(kAwkward)) return (random.Next() % 2 == 0 ? 1.0 : -1.0) * kAwkward[pick];
  return ordinary;
}

// Outward-rounded single-precision boxes, tested by FloatBoxEntries, pass every ray whose slabs
// are monotonic that the exact boxes pass, entered no later: so walks that only need every box
// holding a hit to pass may use them.
TEST(FloatBoxEntries, PassEveryRayTheExactBoxesPass) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  Rand15 random(2024);
  int exact_passes = 0;
  int monotonic_rays = 0;
  for (int trial = 0; trial < 40000; ++trial) {
    Ray ray;
    ray.origin = {SpecialOrRandom(random, 20.0), SpecialOrRandom(random, 20.0),
                  SpecialOrRandom(random, 20.0)};
    ray.direction = {SpecialOrRandom(random, 1.0), SpecialOrRandom(random, 1.0),
                     SpecialOrRandom(random, 1.0)};
    if (trial % 4 != 0) ray.origin = testing::RandomPoint(random, 20.0);
    const RaySlabs slabs = MakeRaySlabs(ray);
    if (!SlabsAreMonotonic(slabs)) continue;
    ++monotonic_rays;
    const double limit = trial % 3 == 0 ? kFar : 30.0 * random.NextUnit();
    alignas(64) WideBoxes exact{};
    alignas(64) FloatBoxes rounded{};
    for (int lane = 0; lane < 4; ++lane) {
      double low[3];
      double high[3];
      RandomBox(random, low, high);
      for (int axis = 0; axis < 3; ++axis) {
        low[axis] = AwkwardBound(random, low[axis]);
        high[axis] = AwkwardBound(random, high[axis]);
        // The form holds ordered boxes only (a NaN or inverted box makes the exact form).
        if (std::isnan(low[axis]) || std::isnan(high[axis])) low[axis] = high[axis] = 1.0;
        if (low[axis] > high[axis]) std::swap(low[axis], high[axis]);
        exact.bounds_min[axis][lane] = low[axis];
        exact.bounds_max[axis][lane] = high[axis];
        rounded.bounds_min[axis][lane] = FloatBelow(low[axis]);
        rounded.bounds_max[axis][lane] = FloatAbove(high[axis]);
      }
    }
    alignas(32) double exact_near[4];
    alignas(32) double rounded_near[4];
    const unsigned exact_mask = WideBoxEntries(exact, limit, slabs, exact_near);
    const unsigned rounded_mask = FloatBoxEntries(rounded, limit, slabs, rounded_near);
    for (int lane = 0; lane < 4; ++lane) {
      if ((exact_mask >> lane & 1u) == 0) continue;
      ++exact_passes;
      ASSERT_NE(rounded_mask >> lane & 1u, 0u) << "trial " << trial << " lane " << lane;
      ASSERT_LE(rounded_near[lane], exact_near[lane]) << "trial " << trial << " lane " << lane;
    }
  }
  EXPECT_GT(monotonic_rays, 10000);
  EXPECT_GT(exact_passes, 10000);
}

TEST(BoxWidth, SettingsAndWhatTheyResolveTo) {
  const struct {
    const char* setting;
    BoxWidth width;
    bool unknown;
  } cases[] = {
      {nullptr, BoxWidth::kAuto, false}, {"", BoxWidth::kAuto, false},
      {"sse2", BoxWidth::kSse2, false},  {"avx2", BoxWidth::kAvx2, false},
      {"AVX2", BoxWidth::kAuto, true},   {"avx512", BoxWidth::kAuto, true},
  };
  for (const auto& c : cases) {
    bool unknown = !c.unknown;
    EXPECT_EQ(BoxWidthFromSetting(c.setting, &unknown), c.width)
        << (c.setting ? c.setting : "null");
    EXPECT_EQ(unknown, c.unknown) << (c.setting ? c.setting : "null");
  }
  EXPECT_EQ(ResolvedBoxWidth(BoxWidth::kSse2), BoxWidth::kSse2);
  const BoxWidth machine = HasAvx2() ? BoxWidth::kAvx2 : BoxWidth::kSse2;
  EXPECT_EQ(ResolvedBoxWidth(BoxWidth::kAuto), machine);
  EXPECT_EQ(ResolvedBoxWidth(BoxWidth::kAvx2), machine);
}

// Spheres in a cube, grouped by group_size, searched at both widths by rays from inside and
// outside (some along axes, some skipping an object): the same object at the same distance
// bit for bit, and the same shadow answers.
TEST(IntersectScene, BothWidthsReportTheSameHits) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // 5000 spheres make a hierarchy large enough for groups of two to share blocks.
  for (const auto& [group_size, spheres] :
       {std::pair{2, 400}, std::pair{3, 400}, std::pair{4, 400}, std::pair{5, 400},
        std::pair{8, 400}, std::pair{2, 5000}, std::pair{4, 5000}}) {
    SCOPED_TRACE(::testing::Message()
                 << "groups of " << group_size << ", " << spheres << " spheres");
    ObjectLists lists;
    Rand15 random(static_cast<std::uint32_t>((spheres == 400 ? 1000 : 7000) + group_size));
    std::vector<const SceneObject*> objects;
    for (int i = 0; i < spheres; ++i) {
      objects.push_back(
          CreateSphere(lists, testing::RandomPoint(random, 10.0), 0.1 + random.NextUnit()));
    }
    // Equal spheres, so that equal keys reach the heap.
    for (int i = 0; i < 8; ++i) objects.push_back(CreateSphere(lists, {0.0, 0.0, 0.0}, 0.5));
    BuildHierarchy(lists, group_size);
    const SceneIndex wide = BuildSceneIndex(lists.objects, 4, BoxWidth::kAvx2);
    const SceneIndex narrow = BuildSceneIndex(lists.objects, 1, BoxWidth::kSse2);
    ASSERT_FALSE(wide.wide.empty());
    EXPECT_EQ(SomeGroupsShareABlock(wide), spheres > 400);
    EXPECT_TRUE(SomeChildHasItsGroupsBox(wide));
    SearchScratch scratch;
    int hits = 0;
    for (int i = 0; i < 4000; ++i) {
      Ray ray{testing::RandomPoint(random, 14.0), testing::RandomUnitVector(random)};
      if (i % 5 == 1) ray.direction = {0.0, 0.0, i % 2 == 0 ? 1.0 : -1.0};
      if (i % 5 == 2) ray.direction = Normalized({ray.direction.x, 0.0, ray.direction.z});
      const double limit = i % 3 == 0 ? kFar : 20.0 * random.NextUnit();
      const SceneObject* skip = i % 4 == 0 ? objects[random.Next() % objects.size()] : nullptr;
      Hit expected;
      Hit actual;
      const int found = IntersectScene(narrow, ray, limit, expected, skip, scratch);
      ASSERT_EQ(IntersectScene(wide, ray, limit, actual, skip, scratch), found) << "ray " << i;
      ASSERT_EQ(IsBlocked(wide, ray, limit, skip, scratch),
                IsBlocked(narrow, ray, limit, skip, scratch))
          << "ray " << i;
      if (!found) continue;
      ++hits;
      ASSERT_EQ(actual.object, expected.object) << "ray " << i;
      ASSERT_EQ(Bits(actual.distance), Bits(expected.distance)) << "ray " << i;
    }
    EXPECT_GT(hits, 500);
  }
}

// A height field of patches over [-4, 4]^2 in cells of size 1/cells, two patches a cell, with
// every seventh patch made twice over (the copies tie at every hit). Adds them to objects, and
// the patches made twice to twins.
void AddPatchTerrain(ObjectLists& lists, int cells, Rand15& random,
                     std::vector<const SceneObject*>& objects,
                     std::set<const SceneObject*>* twins = nullptr) {
  const auto height = [](double x, double y) { return 0.4 * std::sin(1.3 * x) * std::cos(y); };
  const auto point = [&](int i, int j) {
    const double x = -4.0 + 8.0 * i / cells;
    const double y = -4.0 + 8.0 * j / cells;
    return Vector{x, y, height(x, y)};
  };
  int made = 0;
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      const Vector corners[2][3] = {{point(i, j), point(i + 1, j), point(i + 1, j + 1)},
                                    {point(i, j), point(i + 1, j + 1), point(i, j + 1)}};
      for (const auto& corner : corners) {
        const int copies = made++ % 7 == 0 ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
          PatchInput input{corner[0], {0.0, 0.0, 1.0}, corner[1], testing::RandomUnitVector(random),
                           corner[2], {0.1, 0.0, 1.0}};
          objects.push_back(CreatePatch(lists, input));
          if (copies == 2 && twins != nullptr) twins->insert(objects.back());
        }
      }
    }
  }
}

// The AVX2 search walks a scene of patches depth first; the SSE2 search keeps the heap. Rays
// aimed at the shared corners and edges of the cells (and at random points, from inside and
// above the field, some skipping a patch or stopping short) must meet the same patch at the
// same distance bit for bit, the copies that tie included.
TEST(IntersectScene, DepthFirstOverPatchesReportsTheHeapsHit) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // A terrain of 48 x 48 cells makes a hierarchy large enough for groups of two to share
  // blocks.
  for (const auto& [group_size, cells] :
       {std::pair{2, 16}, std::pair{4, 16}, std::pair{7, 16}, std::pair{2, 48}}) {
    SCOPED_TRACE(::testing::Message() << "groups of " << group_size << ", " << cells << " cells");
    ObjectLists lists;
    Rand15 random(static_cast<std::uint32_t>((cells == 16 ? 300 : 900) + group_size));
    std::vector<const SceneObject*> objects;
    std::set<const SceneObject*> twins;
    AddPatchTerrain(lists, cells, random, objects, &twins);
    // Eight copies of one patch above the field: groups of copies alone, whose children have
    // their group's box exactly.
    for (int copy = 0; copy < 8; ++copy) {
      PatchInput input{{0.1, 0.2, 1.0}, {0, 0, 1},       {1.3, 0.4, 1.1},
                       {0, 0, 1},       {0.5, 1.5, 0.9}, {0, 0.1, 1}};
      objects.push_back(CreatePatch(lists, input));
    }
    BuildHierarchy(lists, group_size);
    const SceneIndex narrow = BuildSceneIndex(lists.objects, 1, BoxWidth::kSse2);
    // Both AVX2 forms: blocks in double precision, and in single (the exact boxes then read
    // from the records), which a scene this small gets only when asked.
    for (const bool single : {false, true}) {
      SCOPED_TRACE(single ? "single precision" : "double precision");
      const SceneIndex wide = BuildSceneIndex(lists.objects, 3, BoxWidth::kAvx2,
                                              single ? 0 : SceneIndex::kSinglePrecisionFrom);
      ASSERT_TRUE(wide.patches_only);
      ASSERT_EQ(wide.float_wide.empty(), !single);
      ASSERT_EQ(wide.wide.empty(), single);
      EXPECT_EQ(SomeGroupsShareABlock(wide), !single && cells > 16);
      EXPECT_TRUE(SomeChildHasItsGroupsBox(wide));
      const IndexNodes unfolded = NodesOf(wide);
      ASSERT_EQ(unfolded.size(), narrow.nodes.size());
      for (std::size_t i = 0; i < unfolded.size(); ++i) {
        ASSERT_TRUE(SameNode(unfolded[i], narrow.nodes[i])) << "node " << i;
      }
      SearchScratch scratch;
      BlockerHint hint;
      int hits = 0;
      int copies_hit = 0;
      int far_hits = 0;
      for (int i = 0; i < 6000; ++i) {
        const double x = -4.0 + 0.5 * static_cast<int>(random.Next() % 17);
        const double y = -4.0 + 0.5 * static_cast<int>(random.Next() % 17);
        Vector target{x, y, 0.4 * std::sin(1.3 * x) * std::cos(y)};
        if (i % 3 == 1) target.x += 0.25;  // an edge's middle
        if (i % 3 == 2)
          target = {8.0 * random.NextUnit() - 4.0, 8.0 * random.NextUnit() - 4.0, 0.0};
        Vector origin = i % 5 == 0 ? Vector{target.x + 0.3, target.y - 0.2, 0.0}
                                   : testing::RandomPoint(random, 6.0) + Vector{0.0, 0.0, 7.0};
        // From beyond the reach: walked on the exact boxes.
        const bool far = i % 7 == 3;
        if (far) origin = origin + Vector{0.0, 0.0, 3.0 * SceneIndex::kPatchesOnlyReach};
        Ray ray{origin, Normalized(target - origin)};
        // Some rays turned away from the field, most of them missing every box.
        if (i % 11 == 5) ray.direction = -ray.direction;
        const double limit = i % 4 == 0 ? (far ? 3.1e5 : 20.0) * random.NextUnit() : kFar;
        const SceneObject* skip = i % 6 == 0 ? objects[random.Next() % objects.size()] : nullptr;
        Hit expected;
        Hit actual;
        const int found = IntersectScene(narrow, ray, limit, expected, skip, scratch);
        ASSERT_EQ(IntersectScene(wide, ray, limit, actual, skip, scratch), found) << "ray " << i;
        ASSERT_EQ(IsBlocked(wide, ray, limit, skip, scratch, &hint),
                  IsBlocked(narrow, ray, limit, skip, scratch))
            << "ray " << i;
        if (!found) continue;
        ++hits;
        if (far) ++far_hits;
        ASSERT_EQ(actual.object, expected.object) << "ray " << i;
        ASSERT_EQ(Bits(actual.distance), Bits(expected.distance)) << "ray " << i;
        ASSERT_EQ(actual.entering, expected.entering) << "ray " << i;
        if (twins.count(actual.object) != 0) ++copies_hit;
      }
      EXPECT_GT(hits, 3000);
      EXPECT_GT(far_hits, 300);
      EXPECT_GT(copies_hit, 100);
    }
  }
}

// The single-precision form is laid out alike on every thread count: the same blocks, the same
// group records.
TEST(BuildSceneIndex, SinglePrecisionFormIsTheSameOnEveryThreadCount) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  ObjectLists lists;
  Rand15 random(8);
  std::vector<const SceneObject*> objects;
  AddPatchTerrain(lists, 100, random, objects);
  BuildHierarchy(lists, 5);
  const SceneIndex one = BuildSceneIndex(lists.objects, 1, BoxWidth::kAvx2, 0);
  ASSERT_FALSE(one.float_wide.empty());
  ASSERT_EQ(one.group_records.size(), one.float_wide.size());
  // Made from single_precision_from items below the root on, on one thread or many.
  std::size_t items = 0;
  for (std::size_t place = 0; place < one.places(); ++place) {
    if (one.ItemAt(static_cast<std::uint32_t>(place)) != 0) ++items;
  }
  for (int threads : {1, 16}) {
    EXPECT_FALSE(BuildSceneIndex(lists.objects, threads, BoxWidth::kAvx2, items).float_wide.empty())
        << threads;
    EXPECT_TRUE(
        BuildSceneIndex(lists.objects, threads, BoxWidth::kAvx2, items + 1).float_wide.empty())
        << threads;
  }
  for (int threads : {2, 16}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    const SceneIndex index = BuildSceneIndex(lists.objects, threads, BoxWidth::kAvx2, 0);
    ASSERT_EQ(index.float_wide.size(), one.float_wide.size());
    EXPECT_EQ(index.boxes_nest, one.boxes_nest);
    EXPECT_EQ(index.patches_only, one.patches_only);
    for (std::size_t block = 0; block < one.float_wide.size(); ++block) {
      const FloatBoxes& a = index.float_wide[block];
      const FloatBoxes& b = one.float_wide[block];
      ASSERT_EQ(std::memcmp(a.bounds_min, b.bounds_min, sizeof a.bounds_min), 0) << block;
      ASSERT_EQ(std::memcmp(a.bounds_max, b.bounds_max, sizeof a.bounds_max), 0) << block;
      ASSERT_EQ(std::memcmp(a.items, b.items, sizeof a.items), 0) << block;
    }
    // Only the blocks that hold a group's first children name a record; the others are unread.
    for (std::size_t place = 0; place < one.places(); ++place) {
      const std::uint64_t item = one.ItemAt(static_cast<std::uint32_t>(place));
      if ((item & IndexNode::kGroupBit) == 0) continue;
      ASSERT_EQ(index.group_records[item >> 32], one.group_records[item >> 32]) << place;
      ASSERT_EQ(one.group_records[item >> 32]->kind, KIND_GROUP) << place;
    }
  }
}

// The depth-first walk is for scenes of patches within the reach only.
TEST(BuildSceneIndex, PatchesOnlyWhenEveryObjectIsAPatchWithinTheReach) {
  const struct {
    const char* scene;
    bool sphere;
    double far_corner;
    bool patches_only;
  } cases[] = {
      {"patches", false, 3.0, true},
      {"patches and a sphere", true, 3.0, false},
      {"a patch beyond the reach", false, 2.0 * SceneIndex::kPatchesOnlyReach, false},
  };
  for (const auto& c : cases) {
    ObjectLists lists;
    Rand15 random(5);
    std::vector<const SceneObject*> objects;
    AddPatchTerrain(lists, 4, random, objects);
    PatchInput far{{0.0, 0.0, 0.0},          {0, 0, 1}, {c.far_corner, 0.0, 0.0}, {0, 0, 1},
                   {0.0, c.far_corner, 0.0}, {0, 0, 1}};
    CreatePatch(lists, far);
    if (c.sphere) CreateSphere(lists, {0.0, 0.0, 1.0}, 0.5);
    BuildHierarchy(lists, 4);
    EXPECT_EQ(BuildSceneIndex(lists.objects, 1, BoxWidth::kAvx2).patches_only, c.patches_only)
        << c.scene;
    // Asked for single precision, the scenes that do not fit get the exact form.
    for (int threads : {1, 3}) {
      const SceneIndex single = BuildSceneIndex(lists.objects, threads, BoxWidth::kAvx2, 0);
      EXPECT_EQ(single.patches_only, c.patches_only) << c.scene << ", " << threads << " threads";
      EXPECT_EQ(single.float_wide.empty(), !c.patches_only) << c.scene;
      EXPECT_EQ(single.wide.empty(), c.patches_only) << c.scene;
    }
    EXPECT_EQ(BuildSceneIndex(lists.objects, 2, BoxWidth::kSse2).patches_only, c.patches_only)
        << c.scene;
  }
}

}  // namespace
// Index arrays from 2 MB on start on a huge-page boundary, smaller ones on their type's, and
// each goes back as it came (the sanitizer build checks the pairing).
TEST(IndexArrays, LargeOnesStartOnAHugePage) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const std::size_t just_below = ((std::size_t{2} << 20) - 1) / sizeof(IndexNode);
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{1000}, just_below, just_below + 1, std::size_t{300001}}) {
    SCOPED_TRACE(n);
    IndexNodes nodes(n);
    for (IndexNode& node : nodes) node.item = 1;
    const auto at = reinterpret_cast<std::uintptr_t>(nodes.data());
    EXPECT_EQ(at % alignof(IndexNode), 0u);
    if (n * sizeof(IndexNode) >= kHugePage) {
      EXPECT_EQ(at % kHugePage, 0u);
    }
    FloatBoxList blocks(n / 4 + 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks.data()) % alignof(FloatBoxes), 0u);
    WideBoxList wide(n / 4 + 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.data()) % alignof(WideBoxes), 0u);
    nodes.resize(n + n / 2);  // grows into a new array, the old one freed
    EXPECT_EQ(nodes[n - 1].item, 1u);
  }
}

}  // namespace veltra
