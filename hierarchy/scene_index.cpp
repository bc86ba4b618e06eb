#include "hierarchy/scene_index.h"

#include <limits>
#include <new>

#include "core/fatal.h"

namespace veltra {
namespace {

std::size_t CountItems(const SceneObject* root) {
  std::size_t count = 0;
  std::vector<const SceneObject*> pending{root};
  while (!pending.empty()) {
    const SceneObject* item = pending.back();
    pending.pop_back();
    ++count;
    if (item->kind != KIND_GROUP) continue;
    for (const SceneObject* child = item->children->first; child != nullptr; child = child->next) {
      pending.push_back(child);
    }
  }
  return count;
}

IndexNode MakeNode(const SceneObject& item) {
  IndexNode node;
  for (int axis = 0; axis < 3; ++axis) {
    node.bounds_min[axis] = Component(item.bounds_min, axis);
    node.bounds_max[axis] = Component(item.bounds_max, axis);
  }
  node.object = &item;
  return node;
}

}  // namespace

SceneIndex BuildSceneIndex(const SceneObject* root) {
  SceneIndex index;
  if (root == nullptr) return index;
  try {
    const std::size_t total = CountItems(root);
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    index.nodes.reserve(total);
    index.nodes.push_back(MakeNode(*root));
    // Groups whose children are still to be placed; each group's children go in one block.
    std::vector<std::uint32_t> unplaced;
    if (root->kind == KIND_GROUP) unplaced.push_back(0);
    while (!unplaced.empty()) {
      const std::uint32_t group = unplaced.back();
      unplaced.pop_back();
      const auto first = static_cast<std::uint32_t>(index.nodes.size());
      for (const SceneObject* child = index.nodes[group].object->children->first; child != nullptr;
           child = child->next) {
        if (child->kind == KIND_GROUP) unplaced.push_back(static_cast<std::uint32_t>(index.nodes.size()));
        index.nodes.push_back(MakeNode(*child));
      }
      index.nodes[group].first_child = first;
      index.nodes[group].child_count = static_cast<std::uint32_t>(index.nodes.size()) - first;
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return index;
}

}  // namespace veltra
