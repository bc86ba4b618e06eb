#include "hierarchy/hierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "objects/sphere.h"
#include "tests/hierarchy/test_objects.h"
#include "tests/support/object_properties.h"

namespace veltra {
namespace {

using testing::AddFixedHit;
using testing::AddPoint;
using testing::DescribeTree;

// Objects created in the order of their names, so the object list holds them newest first.
struct NamedScene {
  ObjectLists lists;
  std::map<const SceneObject*, std::string> names;

  SceneObject* Add(SceneObject* object) {
    names[object] = std::string(1, static_cast<char>('a' + names.size()));
    return object;
  }
  std::string Tree() const { return DescribeTree(lists.objects, names); }
};

// Point boxes at these x positions, named a, b, c, ... in order.
NamedScene PointsAlongX(const std::vector<double>& xs) {
  NamedScene scene;
  for (double x : xs) scene.Add(AddPoint(scene.lists, x));
  return scene;
}

TEST(BuildHierarchy, EmptyListBuildsNothing) {
  ObjectLists lists;
  BuildHierarchy(lists, kDefaultGroupSize);
  EXPECT_EQ(lists.objects, nullptr);
  EXPECT_EQ(lists.object_count, 0);
}

TEST(BuildHierarchy, OneObjectIsItsOwnRoot) {
  ObjectLists lists;
  SceneObject* only = AddPoint(lists, 1.0);
  BuildHierarchy(lists, kDefaultGroupSize);
  EXPECT_EQ(lists.objects, only);
  EXPECT_EQ(only->next, nullptr);
  EXPECT_EQ(lists.object_count, 1);
}

TEST(BuildHierarchy, TwoToFourObjectsMakeOneGroupInListOrder) {
  const struct {
    std::vector<double> xs;
    std::string tree;
  } cases[] = {{{0, 5}, "(b a)"}, {{0, 5, 1}, "(c b a)"}, {{9, 0, 5, 1}, "(d c b a)"}};
  for (const auto& c : cases) {
    NamedScene scene = PointsAlongX(c.xs);
    HierarchyBuild build{scene.lists, kDefaultGroupSize, scene.lists.object_count};
    EXPECT_EQ(SplitAndGroup(build, &scene.lists.objects, build.top_level_count), 0);
    EXPECT_EQ(build.top_level_count, 1);
    EXPECT_EQ(scene.Tree(), c.tree);
    const SceneObject* root = scene.lists.objects;
    EXPECT_EQ(root->kind, KIND_GROUP);
    EXPECT_EQ(root->next, nullptr);
    EXPECT_EQ(ChildCount(*root), static_cast<int>(c.xs.size()));
    EXPECT_EQ(scene.lists.object_count, static_cast<long>(c.xs.size()) + 1);
  }
}

TEST(BuildHierarchy, FiveObjectsSplitOnceThenGroupTheRestAtTheTop) {
  // Doubled centres e 20, d 6, c 4, b 2, a 0 with mean 6.4: only e is high.
  NamedScene scene = PointsAlongX({0, 1, 2, 3, 10});
  HierarchyBuild build{scene.lists, kDefaultGroupSize, scene.lists.object_count};
  EXPECT_EQ(SplitAndGroup(build, &scene.lists.objects, build.top_level_count), 1);
  EXPECT_EQ(build.split_axis, 0);
  EXPECT_EQ(build.split_value, 32.0 / 5.0);
  EXPECT_EQ(build.top_level_count, 2);
  // The high part comes first; the low part, pushed onto its front as met, is reversed.
  const SceneObject* top = scene.lists.objects;
  EXPECT_EQ(scene.names.at(top), "e");
  EXPECT_EQ(DescribeTree(top->next, scene.names), "(a b c d)");
  EXPECT_EQ(top->next->next, nullptr);

  EXPECT_EQ(SplitAndGroup(build, &scene.lists.objects, build.top_level_count), 0);
  EXPECT_EQ(build.top_level_count, 1);
  EXPECT_EQ(scene.Tree(), "(e (a b c d))");
  EXPECT_EQ(scene.lists.object_count, 7);
}

TEST(BuildHierarchy, TreeShapes) {
  const struct {
    const char* what;
    std::vector<double> xs;
    std::string tree;
  } cases[] = {
      // Doubled centres e 4, d 4, c 2, b 0, a 0: the mean is 2, exactly c's key.
      {"keys equal to the split value go high", {0, 0, 1, 2, 2}, "((c d e) (a b))"},
      // f alone is high; the low part a..e, reversed once by the first split, splits at 4 and is
      // reversed again, and the lone f joins the two groups at the top.
      {"two levels of splits", {0, 1, 2, 3, 4, 100}, "(f (e d c) (b a))"},
  };
  for (const auto& c : cases) {
    NamedScene scene = PointsAlongX(c.xs);
    BuildHierarchy(scene.lists, kDefaultGroupSize);
    EXPECT_EQ(scene.Tree(), c.tree) << c.what;
  }
}

TEST(BuildHierarchy, AllKeysEqualHalveTheRunByPosition) {
  // Plane-like boxes: every key is 0 on every axis, so every item is high and the low part
  // takes count / 2 items from the front of the high part.
  NamedScene scene;
  for (int i = 0; i < 9; ++i)
    scene.Add(AddFixedHit(scene.lists, {-1e10, -1e10, -1e10}, {1e10, 1e10, 1e10}));
  BuildHierarchy(scene.lists, kDefaultGroupSize);
  EXPECT_EQ(scene.Tree(), "((g f e) (h i) (d c b a))");
  EXPECT_EQ(scene.lists.object_count, 9 + 4);
}

TEST(BuildHierarchy, GroupBoxesStartFromTheFarValues) {
  ObjectLists lists;
  AddFixedHit(lists, {2e10, -3e10, 0.0}, {3e10, -2e10, 1.0});
  AddFixedHit(lists, {4e10, -5e10, -1.0}, {5e10, -4e10, 0.5});
  BuildHierarchy(lists, kDefaultGroupSize);
  const SceneObject* root = lists.objects;
  ASSERT_EQ(root->kind, KIND_GROUP);
  EXPECT_EQ(root->bounds_min, (Vector{1e10, -5e10, -1.0}));
  EXPECT_EQ(root->bounds_max, (Vector{5e10, -1e10, 1.0}));
}

TEST(FindAxis, WidestSpreadOfDoubledCentresWithEarlierAxesWinningTies) {
  const struct {
    Vector a, b;  // two point boxes
    int axis;
  } cases[] = {
      {{0, 0, 0}, {1, 1, 1}, 0},
      {{0, 0, 0}, {1, 2, 2}, 1},
      {{0, 0, 0}, {1, 1, 3}, 2},
      {{0, 5, 0}, {0, 5, 0}, 0},
  };
  for (const auto& c : cases) {
    ObjectLists lists;
    AddFixedHit(lists, c.a, c.a);
    AddFixedHit(lists, c.b, c.b);
    HierarchyBuild build{lists};
    build.split_axis = 2;
    FindAxis(build, lists.objects, 2);
    EXPECT_EQ(build.split_axis, c.axis);
    EXPECT_EQ(build.split_value, Component(c.a, c.axis) + Component(c.b, c.axis));
  }
}

TEST(FindAxis, ListShorterThanTheCountIsFatal) {
  ObjectLists lists;
  for (int i = 0; i < 3; ++i) AddPoint(lists, i);
  HierarchyBuild build{lists};
  try {
    FindAxis(build, lists.objects, 5);
    FAIL() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text(), "NULL top in FindAxis, count = 1\n");
    EXPECT_EQ(error.stream(), FatalStream::kError);
    EXPECT_EQ(error.exit_status(), 1);
  }
}

TEST(BuildHierarchy, CountsThatDisagreeWithTheListAreFatal) {
  const struct {
    int objects;
    long counted;
    std::string text;
  } cases[] = {
      {3, 8, "NULL top in FindAxis, count = 4\n"},
      {2, 3, "NULL top in SplitAndGroup, count = 0\n"},
  };
  for (const auto& c : cases) {
    ObjectLists lists;
    for (int i = 0; i < c.objects; ++i) AddPoint(lists, i);
    lists.object_count = c.counted;
    try {
      BuildHierarchy(lists, kDefaultGroupSize);
      ADD_FAILURE() << "no fatal error for " << c.objects << " objects counted as " << c.counted;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.text(), c.text);
      EXPECT_EQ(error.exit_status(), 1);
    }
  }
}

// Every object once, groups of 2 to max children whose boxes are exactly their children's.
void CheckTree(const SceneObject* item, int max_children, std::set<const SceneObject*>& objects,
               long& groups) {
  if (item->kind != KIND_GROUP) {
    EXPECT_TRUE(objects.insert(item).second) << "object reached twice";
    return;
  }
  ++groups;
  int count = 0;
  Vector low{1e10, 1e10, 1e10};
  Vector high{-1e10, -1e10, -1e10};
  for (const SceneObject* child = FirstChild(*item); child != nullptr; child = child->next) {
    ++count;
    for (int axis = 0; axis < 3; ++axis) {
      Component(low, axis) = std::min(Component(low, axis), Component(child->bounds_min, axis));
      Component(high, axis) = std::max(Component(high, axis), Component(child->bounds_max, axis));
    }
    CheckTree(child, max_children, objects, groups);
  }
  EXPECT_EQ(count, ChildCount(*item));
  EXPECT_GE(count, 2);
  EXPECT_LE(count, max_children);
  EXPECT_EQ(item->bounds_min, low);
  EXPECT_EQ(item->bounds_max, high);
}

TEST(BuildHierarchy, RandomScenesGiveWellFormedTrees) {
  for (int group_size : {2, 3, 4, 8}) {
    for (int count : {6, 17, 64, 500}) {
      SCOPED_TRACE(::testing::Message()
                   << "group size " << group_size << ", " << count << " spheres");
      ObjectLists lists;
      Rand15 random(static_cast<std::uint32_t>(count * 31 + group_size));
      for (int i = 0; i < count; ++i) {
        CreateSphere(lists, testing::RandomPoint(random, 10.0), 0.1 + random.NextUnit());
      }
      BuildHierarchy(lists, group_size);
      ASSERT_NE(lists.objects, nullptr);
      EXPECT_EQ(lists.objects->next, nullptr);
      std::set<const SceneObject*> objects;
      long groups = 0;
      CheckTree(lists.objects, group_size, objects, groups);
      EXPECT_EQ(static_cast<int>(objects.size()), count);
      EXPECT_EQ(lists.object_count, count + groups);
    }
  }
}

TEST(BuildHierarchy, HundredThousandSmallSpheres) {
  ObjectLists lists;
  Rand15 random(7);
  const int count = 100000;
  for (int i = 0; i < count; ++i) CreateSphere(lists, testing::RandomPoint(random, 100.0), 0.05);
  BuildHierarchy(lists, kDefaultGroupSize);
  std::set<const SceneObject*> objects;
  long groups = 0;
  CheckTree(lists.objects, kDefaultGroupSize, objects, groups);
  EXPECT_EQ(static_cast<int>(objects.size()), count);
  EXPECT_EQ(lists.object_count, count + groups);
}

TEST(BuildHierarchy, GeometricallySpacedObjectsStayOffTheCallStack) {
  // Each split here peels only the few farthest objects off the run, so the tree is a long
  // chain; the build must still finish.
  ObjectLists lists;
  double x = 1.0;
  for (int i = 0; i < 1000; ++i, x *= 2.0) AddPoint(lists, x);
  BuildHierarchy(lists, kDefaultGroupSize);
  std::set<const SceneObject*> objects;
  long groups = 0;
  CheckTree(lists.objects, kDefaultGroupSize, objects, groups);
  EXPECT_EQ(objects.size(), 1000u);
}

}  // namespace
}  // namespace veltra
