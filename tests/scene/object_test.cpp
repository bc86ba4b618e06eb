#include "scene/object.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "objects/plane.h"
#include "objects/sphere.h"

namespace veltra {
namespace {

TEST(ObjectList, PushPutsTheRecordAtTheHead) {
  SceneObject first, second, third;
  SceneObject* head = nullptr;
  PushObject(head, &first);
  EXPECT_EQ(first.next, nullptr);
  PushObject(head, &second);
  PushObject(head, &third);
  EXPECT_EQ(head, &third);
  EXPECT_EQ(third.next, &second);
  EXPECT_EQ(second.next, &first);
  EXPECT_EQ(first.next, nullptr);
}

TEST(ObjectList, FreeCountsTheRecordsAndEmptiesTheList) {
  SceneObject* head = nullptr;
  EXPECT_EQ(FreeObjectList(head), 0);
  EXPECT_EQ(head, nullptr);
  SceneObject records[3];
  for (SceneObject& record : records) PushObject(head, &record);
  EXPECT_EQ(FreeObjectList(head), 3);
  EXPECT_EQ(head, nullptr);
}

TEST(ObjectList, AddObjectCountsOnlyTheObjectList) {
  ObjectLists lists;
  CreateSphere(lists, {1, 2, 3}, 2);
  CreateSphere(lists, {0, 0, 0}, 1);
  SceneObject* light = lists.store.Make<SceneObject>();
  light->kind = KIND_LIGHT;
  PushObject(lists.lights, light);
  EXPECT_EQ(lists.object_count, 2);
  // Freeing the lists does not reset the count: it counts every record created so far.
  EXPECT_EQ(FreeObjectList(lists.objects), 2);
  EXPECT_EQ(FreeObjectList(lists.lights), 1);
  EXPECT_EQ(lists.object_count, 2);
}

TEST(ObjectList, SphereBoxAlongTheBoundingAxes) {
  ObjectLists lists;
  const Sphere* sphere = CreateSphere(lists, {1, 2, 3}, 2);
  EXPECT_EQ(sphere->bounds_min, (Vector{-1, 0, 1}));
  EXPECT_EQ(sphere->bounds_max, (Vector{3, 4, 5}));
  EXPECT_EQ(lists.objects, sphere);
}

// A record's surface lives in the copy of its kind's operations it points to: one copy for each
// kind and surface, the kind's own table left as it was.
TEST(ObjectList, RecordsOfOneKindAndSurfaceShareOneCopyOfTheOperations) {
  ObjectLists lists;
  Surface red, blue;
  red.color = {1, 0, 0};
  blue.color = {0, 0, 1};
  const ObjectOperations& sphere = SphereOperations();
  const ObjectOperations& red_sphere = OperationsWithSurface(lists, sphere, &red);
  EXPECT_EQ(&OperationsWithSurface(lists, sphere, &red), &red_sphere);
  const ObjectOperations& blue_sphere = OperationsWithSurface(lists, sphere, &blue);
  const ObjectOperations& red_plane = OperationsWithSurface(lists, PlaneOperations(), &red);
  EXPECT_NE(&blue_sphere, &red_sphere);
  EXPECT_NE(&red_plane, &red_sphere);
  EXPECT_EQ(red_sphere.surface, &red);
  EXPECT_EQ(blue_sphere.surface, &blue);
  EXPECT_EQ(red_plane.surface, &red);
  EXPECT_EQ(red_sphere.intersect, sphere.intersect);
  EXPECT_EQ(red_sphere.normal, sphere.normal);
  EXPECT_EQ(red_plane.intersect, PlaneOperations().intersect);
  EXPECT_EQ(sphere.surface, nullptr);
  // A copy of a copy with the same surface is that copy; with another, the other's.
  EXPECT_EQ(&OperationsWithSurface(lists, red_sphere, &red), &red_sphere);
  EXPECT_EQ(&OperationsWithSurface(lists, red_sphere, &blue), &blue_sphere);
  Sphere* record = CreateSphere(lists, {0, 0, 0}, 1);
  EXPECT_EQ(SurfaceOf(*record), nullptr);
  record->operations = &blue_sphere;
  EXPECT_EQ(SurfaceOf(*record), &blue);
  SceneObject light;
  light.kind = KIND_LIGHT;
  EXPECT_EQ(SurfaceOf(light), nullptr);
}

// A group keeps its first child in its record and their number in the header's word: 80 bytes,
// a meaningful part of a mesh's memory (about 0.4 groups a triangle).
TEST(ObjectList, GroupNodesHoldTheirChildrenInEightyBytes) {
  GroupNode group;
  Sphere children[3];
  SetChildren(group, &children[0], 3);
  EXPECT_EQ(FirstChild(group), &children[0]);
  EXPECT_EQ(ChildCount(group), 3);
  FirstChild(static_cast<SceneObject&>(group)) = &children[1];
  EXPECT_EQ(group.first_child, &children[1]);
  EXPECT_EQ(ChildCount(group), 3);
  SetChildren(group, &children[2], 0x3FFFFFFF);  // the most an index node can name
  EXPECT_EQ(ChildCount(group), 0x3FFFFFFF);
  EXPECT_EQ(sizeof(GroupNode), 80u);
}

// Records relinked anywhere (as the hierarchy does) still go back with the store; the leak
// checker of the sanitizer build watches this test.
TEST(ObjectStore, ReleaseGivesBackRecordsWhateverListHoldsThem) {
  ObjectLists lists;
  for (int i = 0; i < 20000; ++i) CreateSphere(lists, {double(i), 0, 0}, 1);
  GroupNode* group = lists.store.Make<GroupNode>();
  group->kind = KIND_GROUP;
  group->first_child = lists.objects;  // the whole list moves under one group
  lists.objects = nullptr;
  PushObject(lists.objects, group);
  double* big = lists.store.MakeArray<double>(1 << 20);  // larger than any block
  big[(1 << 20) - 1] = 1.0;
  EXPECT_GT(lists.store.bytes_used(), std::size_t{20000} * sizeof(Sphere));
  lists.store.Release();
  EXPECT_EQ(lists.store.bytes_used(), 0u);
}

// Lists released and filled again: the copies of operations made before went with the store, so
// asking for the same kind and surface gives a new copy in the new store, not the freed one.
TEST(ObjectStore, ListsReleasedTakeANewSceneWithFreshOperations) {
  ObjectLists lists;
  const Surface red{};
  for (int i = 0; i < 20000; ++i) CreateSphere(lists, {double(i), 0, 0}, 1);
  OperationsWithSurface(lists, SphereOperations(), &red);
  ReleaseObjects(lists);
  EXPECT_EQ(lists.objects, nullptr);
  EXPECT_EQ(lists.object_count, 0);
  EXPECT_EQ(lists.store.bytes_used(), 0u);
  const ObjectOperations& again = OperationsWithSurface(lists, SphereOperations(), &red);
  EXPECT_EQ(again.surface, &red);
  EXPECT_EQ(again.intersect, SphereOperations().intersect);
  EXPECT_GT(lists.store.bytes_used(), 0u);
}

TEST(ObjectStore, RecordsAreAlignedAndValueInitialised) {
  ObjectStore store;
  for (int i = 0; i < 1000; ++i) {
    char* c = store.MakeArray<char>(static_cast<std::size_t>(i % 7 + 1));
    Sphere* sphere = store.Make<Sphere>();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(sphere) % alignof(Sphere), 0u);
    ASSERT_EQ(sphere->radius, 0.0);
    ASSERT_EQ(sphere->next, nullptr);
    ASSERT_EQ(c[0], 0);
  }
}

TEST(ObjectStore, UnusedPagesGoBackAndComeBackZeroed) {
  ObjectStore store;
  std::vector<Sphere*> spheres;
  // Past the small first blocks, into blocks that take huge pages; then unused pages go back
  // twice, with records made in between.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 60000; ++i) {
      Sphere* sphere = store.Make<Sphere>();
      ASSERT_EQ(sphere->radius, 0.0);
      sphere->radius = static_cast<double>(spheres.size() + 1);
      spheres.push_back(sphere);
    }
    store.ReturnUnusedPages();
  }
  for (std::size_t i = 0; i < spheres.size(); ++i)
    ASSERT_EQ(spheres[i]->radius, double(i + 1)) << i;
}

TEST(ObjectStore, RecordsAreTheSameWithAWarmer) {
  PageWarmer warmer;
  ObjectStore store;
  store.set_warmer(&warmer);
  std::vector<Sphere*> spheres;
  // Well past the first large blocks, each made ahead while the one before it fills.
  for (int i = 0; i < 200000; ++i) {
    Sphere* sphere = store.Make<Sphere>();
    ASSERT_EQ(sphere->radius, 0.0) << i;
    sphere->radius = i + 1.0;
    spheres.push_back(sphere);
  }
  store.set_warmer(nullptr);
  store.ReturnUnusedPages();
  spheres.push_back(store.Make<Sphere>());
  spheres.back()->radius = static_cast<double>(spheres.size());
  for (std::size_t i = 0; i < spheres.size(); ++i)
    ASSERT_EQ(spheres[i]->radius, double(i + 1)) << i;
  EXPECT_EQ(store.bytes_used(), spheres.size() * sizeof(Sphere));
}

TEST(ObjectStore, HugeArrayThrowsBadAlloc) {
  ObjectStore store;
  EXPECT_THROW(store.MakeArray<double>(std::size_t{1} << 62), std::bad_alloc);
  EXPECT_EQ(store.bytes_used(), 0u);
}

}  // namespace
}  // namespace veltra
