#include "hierarchy/hierarchy.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/fatal.h"

namespace veltra {
namespace {

// count items that follow slot.
struct Run {
  SceneObject** slot;
  long count;
};

// The two parts of a split run, linked as the high part followed by the low part.
struct SplitParts {
  Run low;
  Run high;
};

// A part being gathered by the partition, its items in the reverse of the order met.
struct Part {
  SceneObject* first = nullptr;
  SceneObject* last = nullptr;
  long count = 0;

  void PushFront(SceneObject* item) {
    if (first == nullptr) last = item;
    item->next = first;
    first = item;
    ++count;
  }

  SceneObject* PopFront() {
    SceneObject* item = first;
    first = item->next;
    --count;
    return item;
  }
};

FatalError ListTooShort(const char* where, long remaining) {
  char text[96];
  std::snprintf(text, sizeof text, "NULL top in %s, count = %ld\n", where, remaining);
  return FatalError(kExitFatal, FatalStream::kError, text);
}

template <class T>
T* MakeInStore(ObjectStore& store) {
  try {
    return store.Make<T>();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
}

void EncloseChildren(SceneObject& node, const SceneObject* first) {
  for (int axis = 0; axis < 3; ++axis) {
    double low = kFar;
    double high = -kFar;
    for (const SceneObject* child = first; child != nullptr; child = child->next) {
      if (Component(child->bounds_min, axis) < low) low = Component(child->bounds_min, axis);
      if (Component(child->bounds_max, axis) > high) high = Component(child->bounds_max, axis);
    }
    Component(node.bounds_min, axis) = low;
    Component(node.bounds_max, axis) = high;
  }
}

// Replaces the run (two or more items) by one group node whose children are the run in its
// list order.
void GroupRun(HierarchyBuild& build, Run run) {
  SceneObject* node = MakeInStore<SceneObject>(build.lists.store);
  ChildList* children = MakeInStore<ChildList>(build.lists.store);
  children->count = static_cast<int>(run.count);
  children->first = *run.slot;
  build.top_level_count -= run.count - 1;

  *run.slot = node;
  SceneObject* last = children->first;
  // The list must hold every item the counts promise; walking past its end would be a fault.
  for (long step = 0; step < run.count - 1; ++step) {
    if (last == nullptr) throw ListTooShort("SplitAndGroup", run.count - 1 - step);
    last = last->next;
  }
  if (last == nullptr) throw ListTooShort("SplitAndGroup", 0);
  node->next = last->next;
  last->next = nullptr;

  EncloseChildren(*node, children->first);
  node->kind = KIND_GROUP;
  node->children = children;
  ++build.lists.object_count;
}

// Partitions the run at split_value: keys strictly below go to the low part, the rest to the
// high part. A part left empty takes count / 2 items from the front of the other.
SplitParts SplitRun(HierarchyBuild& build, Run run) {
  FindAxis(build, *run.slot, run.count);
  Part low;
  Part high;
  SceneObject* item = *run.slot;
  for (long i = 0; i < run.count; ++i) {
    SceneObject* following = item->next;
    if (SplitKey(*item, build.split_axis) < build.split_value) {
      low.PushFront(item);
    } else {
      high.PushFront(item);
    }
    item = following;
  }
  SceneObject* after = item;

  if (low.count == 0 || high.count == 0) {
    Part& empty = low.count == 0 ? low : high;
    Part& full = low.count == 0 ? high : low;
    for (long moved = 0; moved < run.count / 2; ++moved) empty.PushFront(full.PopFront());
  }

  *run.slot = high.first;
  high.last->next = low.first;
  low.last->next = after;
  return {Run{&high.last->next, low.count}, Run{run.slot, high.count}};
}

}  // namespace

void FindAxis(HierarchyBuild& build, const SceneObject* first, long count) {
  // Per axis in locals rather than arrays, so that no running value goes through memory; the
  // operations and their order are those of a loop over the axes.
  double lowest_x = kFar, lowest_y = kFar, lowest_z = kFar;
  double highest_x = -kFar, highest_y = -kFar, highest_z = -kFar;
  double sum_x = 0.0, sum_y = 0.0, sum_z = 0.0;
  const SceneObject* item = first;
  for (long remaining = count; remaining > 0;) {
    --remaining;
    if (item == nullptr) throw ListTooShort("FindAxis", remaining);
    const double key_x = item->bounds_max.x + item->bounds_min.x;
    const double key_y = item->bounds_max.y + item->bounds_min.y;
    const double key_z = item->bounds_max.z + item->bounds_min.z;
    if (key_x < lowest_x) lowest_x = key_x;
    if (key_x > highest_x) highest_x = key_x;
    sum_x += key_x;
    if (key_y < lowest_y) lowest_y = key_y;
    if (key_y > highest_y) highest_y = key_y;
    sum_y += key_y;
    if (key_z < lowest_z) lowest_z = key_z;
    if (key_z > highest_z) highest_z = key_z;
    sum_z += key_z;
    item = item->next;
  }
  const double spreads[3] = {highest_x - lowest_x, highest_y - lowest_y, highest_z - lowest_z};
  const double sums[3] = {sum_x, sum_y, sum_z};
  // An axis is taken only when its spread beats the best so far, so a run whose spreads all
  // fail the comparison (NaN boxes) keeps the axis of the previous call.
  double best = -kFar;
  for (int axis = 0; axis < 3; ++axis) {
    if (spreads[axis] > best) {
      best = spreads[axis];
      build.split_axis = axis;
    }
  }
  build.split_value = sums[build.split_axis] / static_cast<double>(count);
}

int SplitAndGroup(HierarchyBuild& build, SceneObject** slot, long count) {
  if (count <= 0) return 0;
  if (count <= build.max_group_size) {
    if (count > 1) GroupRun(build, Run{slot, count});
    return 0;
  }
  // The runs still to process, the next one on top. Splitting a run pushes its high part below
  // its low part, so the low part is processed first: it rewrites only the high part's last
  // next field, while processing the high part relinks the high items themselves. A stack
  // instead of recursion keeps deep trees (strongly clustered scenes) off the call stack.
  std::vector<Run> pending;
  try {
    pending.push_back(Run{slot, count});
    while (!pending.empty()) {
      const Run run = pending.back();
      pending.pop_back();
      if (run.count <= build.max_group_size) {
        if (run.count > 1) GroupRun(build, run);
        continue;
      }
      const SplitParts parts = SplitRun(build, run);
      pending.push_back(parts.high);
      pending.push_back(parts.low);
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return 1;
}

void BuildHierarchy(ObjectLists& lists, int group_size) {
  if (group_size < 2) throw std::invalid_argument("BuildHierarchy needs a group size of at least 2");
  HierarchyBuild build{lists, group_size, lists.object_count};
  while (SplitAndGroup(build, &lists.objects, build.top_level_count) == 1) {
  }
}

}  // namespace veltra
