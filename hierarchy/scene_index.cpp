#include "hierarchy/scene_index.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "core/fatal.h"

namespace veltra {
namespace {

static_assert(alignof(SceneObject) >= 8, "an object's address must leave the three low bits free");

// Nodes, and the largest group, of the hierarchy under root.
std::pair<std::size_t, std::size_t> CountItems(const SceneObject* root) {
  std::size_t count = 0;
  std::size_t widest = 0;
  std::vector<const SceneObject*> pending{root};
  while (!pending.empty()) {
    const SceneObject* item = pending.back();
    pending.pop_back();
    ++count;
    if (item->kind != KIND_GROUP) continue;
    std::size_t children = 0;
    for (const SceneObject* child = item->children->first; child != nullptr; child = child->next) {
      pending.push_back(child);
      ++children;
    }
    widest = std::max(widest, children);
  }
  return {count, widest};
}

IndexNode BoxOf(const SceneObject& item) {
  IndexNode node;
  for (int axis = 0; axis < 3; ++axis) {
    node.bounds_min[axis] = Component(item.bounds_min, axis);
    node.bounds_max[axis] = Component(item.bounds_max, axis);
  }
  if (item.kind != KIND_GROUP) node.SetObject(item);
  return node;
}

bool SameBox(const IndexNode& a, const IndexNode& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(a.bounds_min[axis] == b.bounds_min[axis] && a.bounds_max[axis] == b.bounds_max[axis])) return false;
  }
  return true;
}

bool IsOrdered(const IndexNode& node) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(node.bounds_min[axis] <= node.bounds_max[axis])) return false;
  }
  return true;
}

bool Holds(const IndexNode& outer, const IndexNode& inner) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(outer.bounds_min[axis] <= inner.bounds_min[axis])) return false;
    if (!(outer.bounds_max[axis] >= inner.bounds_max[axis])) return false;
  }
  return true;
}

bool BoxesNest(const std::vector<IndexNode>& nodes) {
  for (const IndexNode& node : nodes) {
    if (!IsOrdered(node)) return false;
    if (!node.is_group()) continue;
    const IndexNode* child = nodes.data() + node.first_child();
    for (const IndexNode* end = child + node.child_count(); child != end; ++child) {
      if (!Holds(node, *child)) return false;
    }
  }
  return true;
}

}  // namespace

SceneIndex BuildSceneIndex(const SceneObject* root) {
  SceneIndex index;
  if (root == nullptr) return index;
  try {
    const auto [total, widest] = CountItems(root);
    if (total > std::numeric_limits<std::uint32_t>::max() || widest > IndexNode::kMaxChildren) throw std::bad_alloc();
    index.nodes.reserve(total);
    index.nodes.push_back(BoxOf(*root));
    // Groups whose children are still to be placed; each group's children go in one block.
    std::vector<std::pair<std::uint32_t, const SceneObject*>> unplaced;
    if (root->kind == KIND_GROUP) unplaced.emplace_back(0, root);
    while (!unplaced.empty()) {
      const auto [group, record] = unplaced.back();
      unplaced.pop_back();
      const auto first = static_cast<std::uint32_t>(index.nodes.size());
      for (const SceneObject* child = record->children->first; child != nullptr; child = child->next) {
        if (child->kind == KIND_GROUP) unplaced.emplace_back(static_cast<std::uint32_t>(index.nodes.size()), child);
        index.nodes.push_back(BoxOf(*child));
        if (SameBox(index.nodes.back(), index.nodes[group])) index.nodes.back().MarkSameBoxAsGroup();
      }
      index.nodes[group].SetChildren(first, static_cast<std::uint32_t>(index.nodes.size()) - first);
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  index.boxes_nest = BoxesNest(index.nodes);
  return index;
}

}  // namespace veltra
