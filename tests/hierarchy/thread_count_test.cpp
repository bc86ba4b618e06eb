// The hierarchy and its index must not depend on how the build is done: over arrays or by
// relinking the list, on one thread or several.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/scene_index.h"
#include "objects/plane.h"
#include "objects/sphere.h"
#include "tests/hierarchy/test_objects.h"
#include "tests/support/object_properties.h"

namespace veltra {
namespace {

using testing::AddFixedHit;
using testing::AddPoint;

enum class SceneKind {
  kSpheres,    // small spheres scattered at random
  kCrowded,    // points on a coarse grid, so that many keys are equal
  kAwkward,    // boxes with NaN and infinite bounds, planes, and spheres between them
  kGeometric,  // points at doubling distances: a long chain of splits
  kOnePoint,   // every object at the same point: every split halves by position
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// A scene made the same way from the same arguments, its objects in creation order.
std::vector<const SceneObject*> MakeScene(ObjectLists& lists, SceneKind kind, int count,
                                          std::uint32_t seed) {
  std::vector<const SceneObject*> objects;
  Rand15 random(seed);
  double x = 1.0;
  for (int i = 0; i < count; ++i) {
    switch (kind) {
      case SceneKind::kSpheres:
        objects.push_back(CreateSphere(lists, testing::RandomPoint(random, 50.0),
                                       0.05 + 0.2 * random.NextUnit()));
        break;
      case SceneKind::kCrowded:
        objects.push_back(AddPoint(lists, random.Next() % 4, random.Next() % 3, random.Next() % 2));
        break;
      case SceneKind::kAwkward: {
        const int pick = random.Next() % 8;
        const Vector at = testing::RandomPoint(random, 20.0);
        if (pick == 0) {
          objects.push_back(AddFixedHit(lists, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}));
        } else if (pick == 1) {
          objects.push_back(AddFixedHit(lists, {at.x, kNaN, at.z}, {at.x + 1.0, at.y, kNaN}));
        } else if (pick == 2) {
          objects.push_back(AddFixedHit(lists, {-kInfinity, at.y, at.z}, {at.x, at.y, at.z}));
        } else if (pick == 3) {
          objects.push_back(AddFixedHit(lists, {at.x, at.y, at.z}, {at.x, kInfinity, at.z}));
        } else if (pick == 4 && i % 64 == 0) {
          objects.push_back(CreatePlane(lists, {0.0, 0.0, 1.0}, at.z));
        } else {
          objects.push_back(CreateSphere(lists, at, 0.5));
        }
        break;
      }
      case SceneKind::kGeometric:
        objects.push_back(AddPoint(lists, x));
        x *= 2.0;
        break;
      case SceneKind::kOnePoint:
        objects.push_back(AddPoint(lists, 1.5, -2.0, 0.25));
        break;
    }
  }
  return objects;
}

// The build as the list passes do it, relinking the list at every split.
void BuildByRelinking(ObjectLists& lists, int group_size) {
  HierarchyBuild build{lists, group_size, lists.object_count};
  while (SplitAndGroup(build, &lists.objects, build.top_level_count) == 1) {
  }
}

std::string Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return std::to_string(bits);
}

// The tree with every object by its creation number and every group by its child count and
// the exact bits of its box.
void Describe(const SceneObject* item, const std::map<const SceneObject*, int>& numbers,
              std::string& text) {
  if (item->kind != KIND_GROUP) {
    text += "o" + std::to_string(numbers.at(item)) + " ";
    return;
  }
  text += "(" + std::to_string(ChildCount(*item));
  for (int axis = 0; axis < 3; ++axis) {
    text += " " + Bits(Component(item->bounds_min, axis)) + " " +
            Bits(Component(item->bounds_max, axis));
  }
  text += ": ";
  for (const SceneObject* child = FirstChild(*item); child != nullptr; child = child->next) {
    Describe(child, numbers, text);
  }
  text += ") ";
}

// Everything a build leaves behind that a later step can see.
struct BuildResult {
  std::string tree;
  long object_count = 0;
  std::size_t store_bytes = 0;
  bool root_ends_the_list = false;
};

BuildResult Summarise(const ObjectLists& lists, const std::vector<const SceneObject*>& objects) {
  std::map<const SceneObject*, int> numbers;
  for (std::size_t i = 0; i < objects.size(); ++i) numbers[objects[i]] = static_cast<int>(i);
  BuildResult result;
  if (lists.objects != nullptr) {
    Describe(lists.objects, numbers, result.tree);
    result.root_ends_the_list = lists.objects->next == nullptr;
  }
  result.object_count = lists.object_count;
  result.store_bytes = lists.store.bytes_used();
  return result;
}

BuildResult Built(SceneKind kind, int count, int group_size, int threads) {
  ObjectLists lists;
  const std::vector<const SceneObject*> objects = MakeScene(lists, kind, count, 11);
  if (threads == 0) {
    BuildByRelinking(lists, group_size);
  } else {
    BuildHierarchy(lists, group_size, threads);
  }
  return Summarise(lists, objects);
}

struct SceneCase {
  SceneKind kind;
  int count;
};

// Large enough for the work to be shared out in the first pass or more.
const SceneCase kScenes[] = {
    {SceneKind::kSpheres, 60000},  {SceneKind::kCrowded, 40000}, {SceneKind::kAwkward, 50000},
    {SceneKind::kGeometric, 1000}, {SceneKind::kSpheres, 2},     {SceneKind::kAwkward, 300},
};

TEST(BuildHierarchy, EveryThreadCountBuildsTheTreeOfTheListPasses) {
  for (const SceneCase& scene : kScenes) {
    for (int group_size : {2, 4, 7}) {
      SCOPED_TRACE(::testing::Message() << "scene " << static_cast<int>(scene.kind) << ", "
                                        << scene.count << " objects, group size " << group_size);
      const BuildResult expected = Built(scene.kind, scene.count, group_size, 0);
      ASSERT_TRUE(expected.root_ends_the_list);
      for (int threads : {1, 2, 5, 16}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        const BuildResult actual = Built(scene.kind, scene.count, group_size, threads);
        EXPECT_EQ(actual.tree, expected.tree);
        EXPECT_EQ(actual.object_count, expected.object_count);
        EXPECT_EQ(actual.store_bytes, expected.store_bytes);
        EXPECT_TRUE(actual.root_ends_the_list);
      }
    }
  }
}

void CountObjects(const SceneObject* item, std::map<const SceneObject*, int>& times) {
  if (item->kind != KIND_GROUP) {
    ++times[item];
    return;
  }
  for (const SceneObject* child = FirstChild(*item); child != nullptr; child = child->next) {
    CountObjects(child, times);
  }
}

// Where each group's records lie relative to the first object, the groups in tree order.
void CollectGroupOffsets(const SceneObject* item, const SceneObject* base,
                         std::vector<std::ptrdiff_t>& offsets) {
  if (item->kind != KIND_GROUP) return;
  const auto at = [&](const void* record) {
    return reinterpret_cast<const char*>(record) - reinterpret_cast<const char*>(base);
  };
  offsets.push_back(at(item));
  offsets.push_back(at(&static_cast<const GroupNode&>(*item).first_child));
  for (const SceneObject* child = FirstChild(*item); child != nullptr; child = child->next) {
    CollectGroupOffsets(child, base, offsets);
  }
}

std::vector<std::ptrdiff_t> GroupOffsets(int count, int threads) {
  ObjectLists lists;
  const std::vector<const SceneObject*> objects = MakeScene(lists, SceneKind::kSpheres, count, 9);
  if (threads == 0) {
    BuildByRelinking(lists, kDefaultGroupSize);
  } else {
    BuildHierarchy(lists, kDefaultGroupSize, threads);
  }
  std::vector<std::ptrdiff_t> offsets;
  CollectGroupOffsets(lists.objects, objects[0], offsets);
  return offsets;
}

TEST(BuildHierarchy, GroupRecordsComeFromTheStoreInTheOrderOfTheListPasses) {
  // Few enough objects for the whole scene to share the store's first block, so that offsets
  // from one record to another are the same in every build that allocates in the same order.
  const std::vector<std::ptrdiff_t> expected = GroupOffsets(120, 0);
  ASSERT_GT(expected.size(), 60u);
  for (int threads : {1, 3})
    EXPECT_EQ(GroupOffsets(120, threads), expected) << threads << " threads";
}

TEST(BuildHierarchy, SegmentsSharedOutAmongThreadsSplitAsTheListPassesDo) {
  // Large enough for the first splits to be shared out among the threads within one segment.
  const SceneCase large[] = {
      {SceneKind::kSpheres, 150000}, {SceneKind::kOnePoint, 70000}, {SceneKind::kAwkward, 140000}};
  for (const SceneCase& scene : large) {
    SCOPED_TRACE(::testing::Message()
                 << "scene " << static_cast<int>(scene.kind) << ", " << scene.count << " objects");
    const BuildResult expected = Built(scene.kind, scene.count, kDefaultGroupSize, 0);
    for (int threads : {2, 6, 15}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads");
      const BuildResult actual = Built(scene.kind, scene.count, kDefaultGroupSize, threads);
      EXPECT_EQ(actual.tree, expected.tree);
      EXPECT_EQ(actual.object_count, expected.object_count);
      EXPECT_EQ(actual.store_bytes, expected.store_bytes);
    }
  }
}

TEST(BuildHierarchy, ScenesWithNaNBoxesStillGroupEveryObjectOnce) {
  // The awkward scene has runs made only of NaN boxes, which are halved by position.
  ObjectLists lists;
  const std::vector<const SceneObject*> objects = MakeScene(lists, SceneKind::kAwkward, 50000, 11);
  BuildHierarchy(lists, kDefaultGroupSize, 4);
  std::map<const SceneObject*, int> times;
  CountObjects(lists.objects, times);
  EXPECT_EQ(times.size(), objects.size());
  for (const SceneObject* object : objects) EXPECT_EQ(times[object], 1);
}

TEST(BuildHierarchy, ThreadCountsBelowOneBuildOnOneThread) {
  const BuildResult expected = Built(SceneKind::kSpheres, 30000, kDefaultGroupSize, 1);
  EXPECT_EQ(Built(SceneKind::kSpheres, 30000, kDefaultGroupSize, -3).tree, expected.tree);
}

// ---- The index ----------------------------------------------------------------------------------

// The index written out directly from its definition: a group's children side by side in one
// block, after it the blocks under its group children, the last group child's first.
void PlaceReference(const SceneObject& group, std::size_t at, std::vector<IndexNode>& nodes) {
  const std::size_t first = nodes.size();
  std::vector<std::pair<std::size_t, const SceneObject*>> groups;
  for (const SceneObject* child = FirstChild(group); child != nullptr; child = child->next) {
    IndexNode node{};
    std::memcpy(node.bounds_min, &child->bounds_min, sizeof node.bounds_min);
    std::memcpy(node.bounds_max, &child->bounds_max, sizeof node.bounds_max);
    if (child->kind == KIND_GROUP) {
      groups.emplace_back(nodes.size(), child);
    } else {
      node.SetObject(*child);
    }
    bool same = true;
    for (int axis = 0; axis < 3; ++axis) {
      same = same && node.bounds_min[axis] == nodes[at].bounds_min[axis] &&
             node.bounds_max[axis] == nodes[at].bounds_max[axis];
    }
    if (same) node.MarkSameBoxAsGroup();
    nodes.push_back(node);
  }
  nodes[at].SetChildren(static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(nodes.size() - first));
  for (auto group_child = groups.rbegin(); group_child != groups.rend(); ++group_child) {
    PlaceReference(*group_child->second, group_child->first, nodes);
  }
}

std::vector<IndexNode> ReferenceIndex(const SceneObject& root) {
  IndexNode node{};
  std::memcpy(node.bounds_min, &root.bounds_min, sizeof node.bounds_min);
  std::memcpy(node.bounds_max, &root.bounds_max, sizeof node.bounds_max);
  if (root.kind != KIND_GROUP) node.SetObject(root);
  std::vector<IndexNode> nodes{node};
  if (root.kind == KIND_GROUP) PlaceReference(root, 0, nodes);
  return nodes;
}

void ExpectSameNodes(const IndexNodes& actual, const std::vector<IndexNode>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(IndexNode)), 0) << "node " << i;
  }
}

// Whether two blocks hold the same boxes and items (the bytes that pad them out aside).
bool SameBlock(const WideBoxes& a, const WideBoxes& b) {
  return std::memcmp(a.bounds_min, b.bounds_min, sizeof a.bounds_min) == 0 &&
         std::memcmp(a.bounds_max, b.bounds_max, sizeof a.bounds_max) == 0 &&
         std::memcmp(a.items, b.items, sizeof a.items) == 0;
}

TEST(BuildSceneIndex, EveryThreadCountLaysTheIndexOutAsDefined) {
  for (const SceneCase& scene : kScenes) {
    for (int group_size : {2, 4, 7}) {
      SCOPED_TRACE(::testing::Message() << "scene " << static_cast<int>(scene.kind) << ", "
                                        << scene.count << " objects, group size " << group_size);
      ObjectLists lists;
      MakeScene(lists, scene.kind, scene.count, 5);
      BuildHierarchy(lists, group_size);
      const std::vector<IndexNode> expected = ReferenceIndex(*lists.objects);
      // The AVX2 form, unfolded into nodes, is the SSE2 form.
      for (BoxWidth width : {BoxWidth::kSse2, BoxWidth::kAvx2}) {
        SCOPED_TRACE(width == BoxWidth::kSse2 ? "SSE2" : "AVX2");
        const SceneIndex one_thread = BuildSceneIndex(lists.objects, 1, width);
        ExpectSameNodes(NodesOf(one_thread), expected);
        for (int threads : {2, 3, 16}) {
          SCOPED_TRACE(::testing::Message() << threads << " threads");
          const SceneIndex index = BuildSceneIndex(lists.objects, threads, width);
          ExpectSameNodes(NodesOf(index), expected);
          EXPECT_EQ(index.boxes_nest, one_thread.boxes_nest);
          EXPECT_EQ(index.wide.size(), one_thread.wide.size());
          for (std::size_t block = 0; block < index.wide.size(); ++block) {
            ASSERT_TRUE(SameBlock(index.wide[block], one_thread.wide[block])) << "block " << block;
          }
        }
      }
    }
  }
}

TEST(BuildSceneIndex, BoxesNestTheSameOnEveryThreadCount) {
  ObjectLists spheres;
  MakeScene(spheres, SceneKind::kSpheres, 40000, 3);
  BuildHierarchy(spheres, kDefaultGroupSize);
  ObjectLists awkward;
  MakeScene(awkward, SceneKind::kAwkward, 40000, 3);
  BuildHierarchy(awkward, kDefaultGroupSize);
  for (BoxWidth width : {BoxWidth::kSse2, BoxWidth::kAvx2}) {
    for (int threads : {1, 4}) {
      EXPECT_TRUE(BuildSceneIndex(spheres.objects, threads, width).boxes_nest)
          << threads << " threads";
      EXPECT_FALSE(BuildSceneIndex(awkward.objects, threads, width).boxes_nest)
          << threads << " threads";
    }
  }
}

TEST(BuildSceneIndex, LoneObjectOrNothingOnSeveralThreads) {
  EXPECT_TRUE(BuildSceneIndex(nullptr, 8).nodes.empty());
  ObjectLists lists;
  const SceneObject* only = AddPoint(lists, 2.0);
  BuildHierarchy(lists, kDefaultGroupSize, 8);
  const SceneIndex index = BuildSceneIndex(lists.objects, 8);
  ASSERT_EQ(index.nodes.size(), 1u);
  EXPECT_FALSE(index.nodes[0].is_group());
  EXPECT_EQ(index.nodes[0].object(), only);
}

}  // namespace
}  // namespace veltra
