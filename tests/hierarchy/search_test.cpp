#include "hierarchy/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "objects/cone.h"
#include "objects/disc.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "tests/hierarchy/test_objects.h"
#include "tests/support/object_properties.h"

namespace veltra {
namespace {

using testing::AddFixedHit;
using testing::FixedHitObject;

constexpr Ray kAlongX{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};

// A scene, its hierarchy and index, and one thread's search storage. Beside the index the search
// uses on this machine, narrow is the same index searched one box at a time with SSE2.
struct SearchScene {
  ObjectLists lists;
  std::vector<const SceneObject*> objects;  // in creation order, kept before the build
  SceneIndex index;
  SceneIndex narrow;
  SearchScratch scratch;

  // A box that reaches from x0 to x1 around the x axis, hit at distance by any ray reaching it.
  const SceneObject* AddSlab(double x0, double x1, double distance) {
    return Keep(AddFixedHit(lists, {x0, -1.0, -1.0}, {x1, 1.0, 1.0}, distance));
  }
  const SceneObject* Keep(const SceneObject* object) {
    objects.push_back(object);
    return object;
  }
  void Build() {
    BuildHierarchy(lists, kDefaultGroupSize);
    index = BuildSceneIndex(lists.objects);
    narrow = BuildSceneIndex(lists.objects, 1, BoxWidth::kSse2);
  }
  // The object IntersectScene reports, or null; checks that IsBlocked agrees, and that the
  // narrow search gives the same answers.
  const SceneObject* Nearest(const Ray& ray, double limit = 1e10,
                             const SceneObject* skip = nullptr) {
    Hit hit;
    const int found = IntersectScene(index, ray, limit, hit, skip, scratch);
    EXPECT_EQ(IsBlocked(index, ray, limit, skip, scratch), found == 1);
    Hit narrow_hit;
    EXPECT_EQ(IntersectScene(narrow, ray, limit, narrow_hit, skip, scratch), found);
    EXPECT_EQ(IsBlocked(narrow, ray, limit, skip, scratch), found == 1);
    if (found && narrow_hit.object != hit.object) ADD_FAILURE() << "the narrow search differs";
    return found ? hit.object : nullptr;
  }
};

// Every object considered, none skipped by boxes.
int BruteForce(const std::vector<const SceneObject*>& objects, const Ray& ray, double limit,
               Hit& hit, const SceneObject* skip) {
  double best = limit;
  int found = 0;
  for (const SceneObject* object : objects) {
    Hit candidate;
    if (object != skip && object->operations->intersect(*object, ray, candidate) &&
        candidate.distance < best) {
      best = candidate.distance;
      hit = candidate;
      found = 1;
    }
  }
  return found;
}

TEST(IntersectScene, EmptySceneHasNoHit) {
  SearchScene scene;
  scene.Build();
  Hit hit;
  hit.distance = 123.0;
  EXPECT_EQ(IntersectScene(scene.index, kAlongX, 1e10, hit, nullptr, scene.scratch), 0);
  EXPECT_EQ(hit.distance, 123.0);
  EXPECT_FALSE(IsBlocked(scene.index, kAlongX, 1e10, nullptr, scene.scratch));
}

TEST(IntersectScene, LoneObjectIsTestedWithoutItsBox) {
  SearchScene scene;
  const SceneObject* behind = scene.AddSlab(-5.0, -4.0, 3.0);
  scene.Build();
  EXPECT_EQ(scene.Nearest(kAlongX), behind);
  EXPECT_EQ(scene.Nearest(kAlongX, 3.0), nullptr);
  EXPECT_EQ(scene.Nearest(kAlongX, 1e10, behind), nullptr);
}

TEST(IntersectScene, BoxRules) {
  // A target box and a backstop box from 5 to 6 hit at 5.5; which one the search reports.
  const struct {
    const char* what;
    Vector min, max;
    double distance;
    Ray ray;
    double limit;
    char reported;  // 't' target, 'b' backstop, '-' none
  } cases[] = {
      {"box behind the origin", {-3, -1, -1}, {-2, 1, 1}, 1.0, kAlongX, 1e10, 'b'},
      {"box left before the tolerance", {-1, -1, -1}, {0.0005, 1, 1}, 1.0, kAlongX, 1e10, 'b'},
      {"box left exactly at the tolerance", {-1, -1, -1}, {0.001, 1, 1}, 1.0, kAlongX, 1e10, 't'},
      {"box entered beyond the limit", {20, -1, -1}, {21, 1, 1}, 1.0, kAlongX, 10.0, 'b'},
      {"box entered exactly at the limit", {4, -1, -1}, {4.5, 1, 1}, 1.0, kAlongX, 4.0, 't'},
      {"origin inside the box: negative key, opened first",
       {-1, -1, -1},
       {1, 1, 1},
       5.5,
       kAlongX,
       1e10,
       't'},
      {"zero direction component passes the slab",
       {2, 3, -1},
       {3, 4, 1},
       2.5,
       {{0, 5, 0}, {1, 0, 0}},
       1e10,
       't'},
      {"tiny direction component does not",
       {2, 3, -1},
       {3, 4, 1},
       2.5,
       {{0, 5, 0}, {1, 1e-300, 0}},
       1e10,
       '-'},
      {"ray missing the root box", {2, -1, -1}, {3, 1, 1}, 2.5, {{0, 0, 0}, {-1, 0, 0}}, 1e10, '-'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SearchScene scene;
    const SceneObject* target = scene.Keep(AddFixedHit(scene.lists, c.min, c.max, c.distance));
    const SceneObject* backstop = scene.AddSlab(5.0, 6.0, 5.5);
    scene.Build();
    const SceneObject* expected =
        c.reported == 't' ? target : (c.reported == 'b' ? backstop : nullptr);
    EXPECT_EQ(scene.Nearest(c.ray, c.limit), expected);
  }
}

TEST(IntersectScene, HitsMustBeStrictlyNearerThanTheLimitAndTheBest) {
  const struct {
    const char* what;
    double a0, a1, a_distance, b0, b1, b_distance, limit;
    char reported;
  } cases[] = {
      {"hit exactly at the limit", 1, 2, 5, 3, 4, 7, 5, '-'},
      {"equal distances: the box entered first wins", 1, 2, 5, 3, 4, 5, 1e10, 'a'},
      {"equal distances, boxes swapped", 3, 4, 5, 1, 2, 5, 1e10, 'b'},
      {"box entered exactly at the best distance is opened", 1, 2, 5, 5, 6, 4.5, 1e10, 'b'},
      {"box entered beyond the best distance is not", 1, 2, 5, 5.5, 6, 4.5, 1e10, 'a'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SearchScene scene;
    const SceneObject* a = scene.AddSlab(c.a0, c.a1, c.a_distance);
    const SceneObject* b = scene.AddSlab(c.b0, c.b1, c.b_distance);
    scene.Build();
    EXPECT_EQ(scene.Nearest(kAlongX, c.limit),
              c.reported == 'a' ? a : (c.reported == 'b' ? b : nullptr));
  }
}

TEST(IntersectScene, SkippedObjectIsNeverReported) {
  SearchScene scene;
  const SceneObject* near = scene.AddSlab(1.0, 2.0, 1.5);
  const SceneObject* far = scene.AddSlab(3.0, 4.0, 3.5);
  scene.Build();
  EXPECT_EQ(scene.Nearest(kAlongX, 1e10, near), far);
  EXPECT_EQ(scene.Nearest(kAlongX, 1e10, far), near);
  EXPECT_EQ(scene.Nearest(kAlongX, 2.0, near), nullptr);
}

TEST(IntersectScene, EqualBoxesAreOpenedInHeapOrder) {
  // Children in chain order x1, x2, ... all entered at the same distance come off the heap as
  // x1, then the last pushed, and so on: with three x1 x3 x2, with four x1 x4 x3 x2. The first
  // child is the farthest hit; of the equal nearer ones the first opened is reported.
  for (int count : {3, 4}) {
    SearchScene scene;
    std::vector<const SceneObject*> created;
    for (int i = 0; i < count; ++i)
      created.push_back(scene.AddSlab(1.0, 2.0, i == count - 1 ? 9.0 : 1.0));
    scene.Build();
    // The list, and so the chain, holds them newest first; the oldest is pushed last.
    EXPECT_EQ(scene.Nearest(kAlongX), created.front()) << count << " boxes";
  }
}

TEST(IntersectScene, EqualChildrenBelowALargerKeySiftTowardsTheRight) {
  // Keys 1, 2, 2, 3 in chain order: once the first is taken, the last moves to the top and sinks
  // past the right one of its two equal children, which is therefore opened first.
  SearchScene scene;
  scene.AddSlab(3.0, 4.0, 9.0);
  const SceneObject* right = scene.AddSlab(2.0, 4.0, 2.5);
  const SceneObject* left = scene.AddSlab(2.0, 4.0, 2.5);
  scene.AddSlab(1.0, 4.0, 9.0);
  scene.Build();
  ASSERT_EQ(FirstChild(*scene.lists.objects)->next, left);
  EXPECT_EQ(scene.Nearest(kAlongX), right);
}

// ---- The queue -------------------------------------------------------------------------------

TEST(SearchQueue, EqualKeysFollowTheSiftRules) {
  const struct {
    std::vector<double> keys;
    std::vector<int> popped;  // push positions in pop order
  } cases[] = {
      {{1, 1, 1, 1}, {0, 3, 2, 1}},       {{2, 1, 1}, {1, 2, 0}},
      {{3, 1, 2, 1, 1}, {1, 4, 3, 2, 0}}, {{5, 4, 3, 2, 1}, {4, 3, 2, 1, 0}},
      {{1, 2, 2, 3}, {0, 2, 1, 3}},
  };
  std::vector<IndexNode> nodes(8);
  for (const auto& c : cases) {
    PriorityQueue queue;
    for (std::size_t i = 0; i < c.keys.size(); ++i) QueuePush(c.keys[i], &nodes[i], queue);
    std::vector<int> popped;
    while (queue.fill > 0) {
      double key;
      const IndexNode* node;
      QueuePop(key, node, queue);
      popped.push_back(static_cast<int>(node - nodes.data()));
      EXPECT_EQ(key, c.keys[popped.back()]);
    }
    EXPECT_EQ(popped, c.popped);
  }
}

TEST(SearchQueue, GrowsPastItsStartingCapacity) {
  PriorityQueue queue;
  std::vector<IndexNode> nodes(1000);
  for (int i = 0; i < 1000; ++i) QueuePush(1000.0 - i, &nodes[i], queue);
  EXPECT_GT(queue.capacity(), 1000u);
  for (int i = 999; i >= 0; --i) {
    double key;
    const IndexNode* node;
    QueuePop(key, node, queue);
    ASSERT_EQ(node, &nodes[i]);
  }
}

TEST(SearchHeap, PopsInTheQueuesOrderBeforeAndAfterMovingToTheQueuesStorage) {
  // Keys with many ties, interleaved pushes and pops, up to sizes that pass the fixed array:
  // the search's heap must give entries in exactly the order the queue gives them.
  std::vector<IndexNode> nodes(3000);
  for (int size : {5, 78, 79, 3000}) {
    SCOPED_TRACE(::testing::Message() << size << " entries");
    PriorityQueue queue;
    PriorityQueue spill;
    SearchHeap heap(spill);
    Rand15 random(static_cast<std::uint32_t>(size));
    std::vector<const IndexNode*> from_queue;
    std::vector<const IndexNode*> from_heap;
    std::size_t most_waiting = 0;
    const auto pop_both = [&] {
      double queue_key;
      double heap_key;
      const IndexNode* queue_node;
      const IndexNode* heap_node;
      QueuePop(queue_key, queue_node, queue);
      heap.Pop(heap_key, heap_node);
      ASSERT_EQ(heap_key, queue_key);
      from_queue.push_back(queue_node);
      from_heap.push_back(heap_node);
    };
    for (int i = 0; i < size; ++i) {
      const double key = static_cast<double>(random.Next() % 16);
      QueuePush(key, &nodes[i], queue);
      heap.Push(key, &nodes[i]);
      most_waiting = std::max(most_waiting, queue.fill);
      if (i % 5 == 4) pop_both();
    }
    while (queue.fill > 0) pop_both();
    EXPECT_TRUE(heap.empty());
    EXPECT_EQ(from_heap, from_queue);
    // Only a heap that outgrew its fixed array (63 entries) has used the queue's storage.
    EXPECT_EQ(spill.capacity() > 0, most_waiting > 63) << most_waiting << " waiting at most";
  }
}

TEST(PendingGroups, LastInFirstOutAcrossTheFixedArraysEnd) {
  std::vector<IndexNode> nodes(200);
  std::vector<const IndexNode*> spill{&nodes[7]};  // left from an earlier walk
  PendingGroups pending(spill);
  EXPECT_TRUE(spill.empty());
  EXPECT_TRUE(pending.empty());
  // Up past the end, half way back, up again, then empty.
  for (int i = 0; i < 150; ++i) pending.Push(&nodes[i]);
  EXPECT_EQ(spill.size(), 150u - 64u);
  for (int i = 149; i >= 75; --i) ASSERT_EQ(pending.Pop(), &nodes[i]);
  for (int i = 75; i < 200; ++i) pending.Push(&nodes[i]);
  for (int i = 199; i >= 0; --i) ASSERT_EQ(pending.Pop(), &nodes[i]);
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(spill.empty());
}

TEST(SearchQueue, PopFromAnEmptyQueueIsFatal) {
  PriorityQueue queue;
  double key;
  const IndexNode* node;
  try {
    QueuePop(key, node, queue);
    FAIL() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text(),
              " Priority queue is empty, dying...\n Please use the -pqs or --pqsize switch to "
              "increase the "
              "priority queue size\n");
    EXPECT_EQ(error.stream(), FatalStream::kOutput);
    EXPECT_EQ(error.exit_status(), 1);
  }
}

// ---- The flattened index ----------------------------------------------------------------------

// Checks the node against the item, and its same-box mark against the group above (null for
// the root); counts the marks.
void CheckIndexNode(const SceneIndex& index, const IndexNode& node, const SceneObject& item,
                    const SceneObject* group, int& marks) {
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(node.bounds_min[axis], Component(item.bounds_min, axis));
    EXPECT_EQ(node.bounds_max[axis], Component(item.bounds_max, axis));
  }
  const bool same = group != nullptr && group->bounds_min == item.bounds_min &&
                    group->bounds_max == item.bounds_max;
  EXPECT_EQ(node.same_box_as_group(), same);
  marks += same ? 1 : 0;
  if (item.kind != KIND_GROUP) {
    EXPECT_FALSE(node.is_group());
    EXPECT_EQ(node.object(), &item);
    return;
  }
  ASSERT_TRUE(node.is_group());
  ASSERT_EQ(node.child_count(), static_cast<std::uint32_t>(ChildCount(item)));
  std::uint32_t place = index.first_child_place(node);
  for (const SceneObject* item_child = FirstChild(item); item_child != nullptr;
       item_child = item_child->next) {
    ASSERT_LT(place, index.places());
    CheckIndexNode(index, index.NodeAt(place++), *item_child, &item, marks);
  }
}

TEST(BuildSceneIndex, MirrorsTheHierarchyWithChildrenSideBySide) {
  // Planes have the largest box of all, so the groups above them share it.
  SearchScene scene;
  Rand15 random(3);
  for (int i = 0; i < 200; ++i) {
    if (i % 50 == 0) CreatePlane(scene.lists, {0.0, 0.0, 1.0}, -20.0 - i);
    CreateSphere(scene.lists, testing::RandomPoint(random, 10.0), 0.5);
  }
  scene.Build();
  for (const SceneIndex* index : {&scene.index, &scene.narrow}) {
    EXPECT_EQ(NodesOf(*index).size(), static_cast<std::size_t>(scene.lists.object_count));
    int marks = 0;
    CheckIndexNode(*index, index->nodes[0], *scene.lists.objects, nullptr, marks);
    EXPECT_GE(marks, 4);
  }
}

// ---- Against other ways of finding the answer -------------------------------------------------

// The search over the linked hierarchy itself, step by step as the index search must behave,
// with a heap that keeps the same comparisons.
int LinkedSearch(const SceneObject* root, const Ray& ray, double limit, Hit& hit,
                 const SceneObject* skip) {
  if (root == nullptr) return 0;
  Hit candidate;
  if (root->kind != KIND_GROUP) {
    if (root == skip || !root->operations->intersect(*root, ray, candidate) ||
        !(candidate.distance < limit))
      return 0;
    hit = candidate;
    return 1;
  }
  struct Entry {
    double key;
    const SceneObject* item;
  };
  std::vector<Entry> heap(1);
  const auto push_if_hit = [&](const SceneObject* item) {
    double near = -1e10;
    double far = limit;
    for (int axis = 0; axis < 3; ++axis) {
      const double d = Component(ray.direction, axis);
      if (d != 0.0) {
        const double inv = 1.0 / d;
        const double t1 = (Component(item->bounds_min, axis) - Component(ray.origin, axis)) * inv;
        const double t2 = (Component(item->bounds_max, axis) - Component(ray.origin, axis)) * inv;
        const double t_in = t1 < t2 ? t1 : t2;
        const double t_out = t1 < t2 ? t2 : t1;
        if (t_out < far) far = t_out;
        if (t_in > near) near = t_in;
      }
      if (!(near <= far) || !(far >= 0.001)) return;
    }
    heap.push_back({near, item});
    for (std::size_t i = heap.size() - 1; i > 1 && heap[i].key < heap[i / 2].key; i /= 2)
      std::swap(heap[i], heap[i / 2]);
  };
  const auto pop = [&]() {
    const Entry top = heap[1];
    heap[1] = heap.back();
    heap.pop_back();
    const std::size_t fill = heap.size() - 1;
    for (std::size_t i = 1; 2 * i <= fill;) {
      const std::size_t c =
          (2 * i == fill || heap[2 * i].key < heap[2 * i + 1].key) ? 2 * i : 2 * i + 1;
      if (!(heap[i].key > heap[c].key)) break;
      std::swap(heap[i], heap[c]);
      i = c;
    }
    return top;
  };
  double best = limit;
  int found = 0;
  candidate.entering = 0;
  push_if_hit(root);
  while (heap.size() > 1) {
    const Entry entry = pop();
    if (entry.key > best) break;
    if (entry.item->kind == KIND_GROUP) {
      for (const SceneObject* child = FirstChild(*entry.item); child != nullptr;
           child = child->next) {
        if (child != skip) push_if_hit(child);
      }
    } else if (entry.item->operations->intersect(*entry.item, ray, candidate) &&
               candidate.distance < best) {
      best = candidate.distance;
      hit = candidate;
      found = 1;
    }
  }
  return found;
}

Ray RandomRay(Rand15& random, double extent) {
  return Ray{testing::RandomPoint(random, extent), testing::RandomUnitVector(random)};
}

TEST(IntersectScene, ReportsTheSameObjectAsTheLinkedSearchAmongExactTies) {
  // Every sphere and the plane three times over, created at different moments, so that every
  // hit is a tie between three objects which only the order of examination decides.
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SearchScene scene;
    Rand15 random(seed);
    std::vector<std::pair<Vector, double>> spheres;
    for (int i = 0; i < 80; ++i)
      spheres.emplace_back(testing::RandomPoint(random, 10.0), 0.3 + random.NextUnit());
    for (int copy = 0; copy < 3; ++copy) {
      for (const auto& [center, radius] : spheres)
        scene.Keep(CreateSphere(scene.lists, center, radius));
      // Planes too, whose boxes equal those of the groups above them.
      scene.Keep(CreatePlane(scene.lists, {0.0, 0.0, 1.0}, 11.0));
    }
    scene.Build();
    int hits = 0;
    for (int i = 0; i < 1000; ++i) {
      const Ray ray = RandomRay(random, 12.0);
      const SceneObject* skip = i % 3 == 0 ? scene.objects[i % scene.objects.size()] : nullptr;
      Hit expected;
      Hit actual;
      const int found = LinkedSearch(scene.lists.objects, ray, 1e10, expected, skip);
      ASSERT_EQ(IntersectScene(scene.index, ray, 1e10, actual, skip, scene.scratch), found)
          << "ray " << i;
      if (!found) continue;
      ++hits;
      ASSERT_EQ(actual.object, expected.object) << "ray " << i;
      ASSERT_EQ(actual.distance, expected.distance) << "ray " << i;
      ASSERT_EQ(actual.entering, expected.entering) << "ray " << i;
    }
    EXPECT_GT(hits, 100);
  }
}

TEST(IntersectScene, QueueGrowsWhenManyBoxesWait) {
  // Boxes entered at scattered distances along the ray but grouped by their unrelated heights,
  // so that most of them wait in the queue at once.
  SearchScene scene;
  Rand15 random(11);
  for (int i = 0; i < 2000; ++i) {
    const double entry = 1.0 + 99.0 * random.NextUnit();
    const double height = 1e6 * random.NextUnit();
    scene.Keep(AddFixedHit(scene.lists, {entry, -1.0, -1.0}, {1000.0, 1.0, 1.0 + height}, 500.0));
  }
  scene.Build();
  Hit expected;
  Hit actual;
  ASSERT_EQ(LinkedSearch(scene.lists.objects, kAlongX, 1e10, expected, nullptr), 1);
  // The SSE2 search keeps its queue in scratch.queue, the AVX2 one in scratch.wide_queue.
  for (const SceneIndex* index : {&scene.narrow, &scene.index}) {
    const std::vector<double>& keys =
        index->wide.empty() ? scene.scratch.queue.keys : scene.scratch.wide_queue.keys;
    ASSERT_EQ(IntersectScene(*index, kAlongX, 1e10, actual, nullptr, scene.scratch), 1);
    EXPECT_EQ(actual.object, expected.object);
    EXPECT_GT(keys.size(), kQueueCapacity);
    // The grown storage is kept for the next search.
    const double* storage = keys.data();
    ASSERT_EQ(IntersectScene(*index, kAlongX, 1e10, actual, nullptr, scene.scratch), 1);
    EXPECT_EQ(keys.data(), storage);
  }
}

// A triangle of about the given size around center.
std::array<Vector, 3> RandomTriangle(Rand15& random, const Vector& center, double size) {
  return {center + size * testing::RandomUnitVector(random),
          center + size * testing::RandomUnitVector(random),
          center + size * testing::RandomUnitVector(random)};
}

// Spheres, discs, rings, cones, triangles and patches of random places and sizes in the cube
// [-10, 10]^3, and one plane below them.
void AddRandomKinds(SearchScene& scene, Rand15& random, int count) {
  scene.Keep(CreatePlane(scene.lists, {0.0, 0.0, 1.0}, -11.0));
  for (int i = 0; i < count; ++i) {
    const Vector center = testing::RandomPoint(random, 10.0);
    const double size = 0.2 + 1.3 * random.NextUnit();
    switch (i % 5) {
      case 0:
        scene.Keep(CreateSphere(scene.lists, center, size));
        break;
      case 1:
        scene.Keep(CreateDisc(scene.lists, center, testing::RandomUnitVector(random),
                              i % 10 == 1 ? 0.0 : 0.4 * size, size));
        break;
      case 2:
        scene.Keep(CreateCone(scene.lists, center, size,
                              center + 2.0 * testing::RandomUnitVector(random),
                              0.5 * size * random.NextUnit()));
        break;
      case 3:
        scene.Keep(CreateTriangle(scene.lists, RandomTriangle(random, center, 2.0 * size)));
        break;
      default: {
        const std::array<Vector, 3> v = RandomTriangle(random, center, 2.0 * size);
        PatchInput input{v[0], testing::RandomUnitVector(random),
                         v[1], testing::RandomUnitVector(random),
                         v[2], testing::RandomUnitVector(random)};
        scene.Keep(CreatePatch(scene.lists, input));
      }
    }
  }
}

TEST(IntersectScene, AgreesWithBruteForceOnRandomScenes) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SearchScene scene;
    Rand15 random(seed * 7919);
    AddRandomKinds(scene, random, 300);
    scene.Build();
    int hits = 0;
    for (int i = 0; i < 1500; ++i) {
      const Ray ray = RandomRay(random, 12.0);
      const double limit = i % 2 == 0 ? 1e10 : 30.0 * random.NextUnit();
      const SceneObject* skip =
          i % 4 < 2 ? scene.objects[random.Next() % scene.objects.size()] : nullptr;
      Hit expected;
      Hit actual;
      const int found = BruteForce(scene.objects, ray, limit, expected, skip);
      ASSERT_EQ(IntersectScene(scene.index, ray, limit, actual, skip, scene.scratch), found)
          << "ray " << i;
      ASSERT_EQ(IsBlocked(scene.index, ray, limit, skip, scene.scratch), found == 1) << "ray " << i;
      ASSERT_EQ(IsBlocked(scene.narrow, ray, limit, skip, scene.scratch), found == 1)
          << "ray " << i;
      if (!found) continue;
      ++hits;
      ASSERT_EQ(actual.distance, expected.distance) << "ray " << i;
      ASSERT_EQ(actual.object, expected.object) << "ray " << i;
    }
    EXPECT_GT(hits, 300);
  }
}

// A ray from a random point, sometimes along a coordinate plane or axis (zero direction
// components leave an axis out of the slab test).
Ray RandomRayWithZeroComponents(Rand15& random, int i) {
  Ray ray = RandomRay(random, 12.0);
  if (i % 7 == 1) ray.direction = Normalized({ray.direction.x, ray.direction.y, 0.0});
  if (i % 7 == 2) ray.direction = {0.0, i % 2 == 0 ? 1.0 : -1.0, 0.0};
  return ray;
}

TEST(IsBlocked, AHintNeverChangesTheAnswer) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SearchScene scene;
    Rand15 random(seed * 104729);
    AddRandomKinds(scene, random, 300);
    scene.Build();
    // Both forms: places are nodes in one, lanes of four-wide blocks (padding too) in the other.
    for (const SceneIndex* index : {&scene.index, &scene.narrow}) {
      SCOPED_TRACE(index->wide.empty() ? "SSE2 form" : "AVX2 form");
      ASSERT_TRUE(index->boxes_nest);
      const auto place_count = static_cast<std::uint32_t>(index->places());
      BlockerHint carried;  // kept from ray to ray, as a thread keeps it per light
      int blocked = 0;
      int hinted_blocks = 0;
      for (int i = 0; i < 3000; ++i) {
        const Ray ray = RandomRayWithZeroComponents(random, i);
        const double limit = i % 3 == 0 ? 1e10 : 25.0 * random.NextUnit();
        const SceneObject* skip =
            i % 4 == 0 ? scene.objects[random.Next() % scene.objects.size()] : nullptr;
        const bool expected = IsBlocked(*index, ray, limit, skip, scene.scratch);
        // Any place (group, object, the skipped one, padding), past the end, or none.
        BlockerHint any;
        const std::uint32_t pick = random.Next() % (place_count + 2);
        any.node = pick < place_count
                       ? pick
                       : (pick == place_count ? place_count + 5 : BlockerHint::kNone);
        ASSERT_EQ(IsBlocked(*index, ray, limit, skip, scene.scratch, &any), expected)
            << "ray " << i;
        const BlockerHint before = carried;
        ASSERT_EQ(IsBlocked(*index, ray, limit, skip, scene.scratch, &carried), expected)
            << "ray " << i;
        if (!expected) continue;
        ++blocked;
        if (carried.node == before.node) ++hinted_blocks;
        // The hint names an object that does block the ray.
        ASSERT_LT(carried.node, place_count);
        const IndexNode node = index->NodeAt(carried.node);
        ASSERT_FALSE(node.is_group());
        ASSERT_NE(node.object(), nullptr);
        Hit hit;
        EXPECT_NE(node.object(), skip);
        EXPECT_TRUE(node.object()->operations->intersect(*node.object(), ray, hit) &&
                    hit.distance < limit);
      }
      EXPECT_GT(blocked, 500);
      EXPECT_GT(hinted_blocks, 0);
    }
  }
}

TEST(IsBlocked, HintIsIgnoredWhenTheBoxesDoNotNest) {
  // The root box moved behind the ray: the walk never reaches the objects inside, so naming
  // one of them in a hint must not make the ray blocked.
  SearchScene scene;
  scene.AddSlab(2.0, 3.0, 2.5);
  scene.AddSlab(5.0, 6.0, 5.5);
  scene.Build();
  for (SceneIndex* index : {&scene.index, &scene.narrow}) {
    BlockerHint hint;
    ASSERT_TRUE(IsBlocked(*index, kAlongX, 1e10, nullptr, scene.scratch, &hint));
    ASSERT_NE(hint.node, BlockerHint::kNone);
    index->nodes[0].bounds_min[0] = -5.0;
    index->nodes[0].bounds_max[0] = -4.0;
    index->boxes_nest = false;
    EXPECT_FALSE(IsBlocked(*index, kAlongX, 1e10, nullptr, scene.scratch, &hint));
  }
}

TEST(BuildSceneIndex, BoxesNestOnlyWhenEveryBoxIsOrderedAndHoldsItsChildren) {
  SearchScene built;
  built.AddSlab(2.0, 3.0, 2.5);
  built.AddSlab(5.0, 6.0, 5.5);
  built.Build();
  EXPECT_TRUE(built.index.boxes_nest);
  EXPECT_TRUE(built.narrow.boxes_nest);

  SearchScene inverted;  // an object whose box has its bounds the wrong way round
  inverted.AddSlab(2.0, 3.0, 2.5);
  inverted.AddSlab(6.0, 5.0, 5.5);
  inverted.Build();
  EXPECT_FALSE(inverted.index.boxes_nest);
  EXPECT_FALSE(inverted.narrow.boxes_nest);

  SearchScene undefined;  // a NaN bound
  undefined.AddSlab(2.0, 3.0, 2.5);
  undefined.AddSlab(5.0, std::nan(""), 5.5);
  undefined.Build();
  EXPECT_FALSE(undefined.index.boxes_nest);
  EXPECT_FALSE(undefined.narrow.boxes_nest);
}

TEST(IntersectScene, HundredThousandSmallTriangles) {
  SearchScene scene;
  Rand15 random(5);
  std::vector<Vector> centers;
  for (int i = 0; i < 100000; ++i) {
    centers.push_back(testing::RandomPoint(random, 100.0));
    scene.Keep(CreateTriangle(scene.lists, RandomTriangle(random, centers.back(), 0.5)));
  }
  scene.Build();
  int hits = 0;
  for (int i = 0; i < 20; ++i) {
    // From outside the field towards the middle of one triangle's box, so that most rays hit.
    const Vector origin = testing::RandomPoint(random, 150.0);
    const int aim = random.Next() * 3 % 100000;
    const Triangle& target = *static_cast<const Triangle*>(scene.objects[aim]);
    const Ray towards_box{origin,
                          Normalized(0.5 * (target.bounds_min + target.bounds_max) - origin)};
    Hit expected;
    Hit actual;
    const int found = BruteForce(scene.objects, towards_box, 1e10, expected, nullptr);
    ASSERT_EQ(IntersectScene(scene.index, towards_box, 1e10, actual, nullptr, scene.scratch), found)
        << "ray " << i;
    EXPECT_EQ(IsBlocked(scene.index, towards_box, 1e10, nullptr, scene.scratch), found == 1);
    if (!found) continue;
    ++hits;
    EXPECT_EQ(actual.object, expected.object) << "ray " << i;
    EXPECT_EQ(actual.distance, expected.distance) << "ray " << i;
    // Nothing lies strictly nearer than the nearest hit.
    EXPECT_FALSE(IsBlocked(scene.index, towards_box, expected.distance, nullptr, scene.scratch));
  }
  EXPECT_GT(hits, 5);
}

}  // namespace
}  // namespace veltra
