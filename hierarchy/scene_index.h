// The hierarchy in the form the search walks: a flat array of nodes, each with its box packed
// beside the range of its children, so that a group's children lie side by side in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/object.h"

namespace veltra {

// One item of the hierarchy: a group node or a geometric object. One cache line.
struct alignas(64) IndexNode {
  double bounds_min[3] = {0.0, 0.0, 0.0};
  double bounds_max[3] = {0.0, 0.0, 0.0};
  const SceneObject* object = nullptr;  // the record this node stands for
  std::uint32_t first_child = 0;        // group nodes: index of the first child
  std::uint32_t child_count = 0;        // group nodes: 2 or more, in child-chain order; objects: 0

  bool is_group() const { return child_count != 0; }
};

// Built once after the hierarchy; read by any number of threads at once.
struct SceneIndex {
  std::vector<IndexNode> nodes;  // nodes[0] is the root; empty for a scene without objects

  const IndexNode* root() const { return nodes.empty() ? nullptr : nodes.data(); }
  const IndexNode* children(const IndexNode& group) const { return nodes.data() + group.first_child; }
};

// Flattens the hierarchy under root (a group node, a lone object or null), keeping every
// group's children in their chain order. Throws FatalError (status 1) when memory runs out.
SceneIndex BuildSceneIndex(const SceneObject* root);

}  // namespace veltra
