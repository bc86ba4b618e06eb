#include "hierarchy/scene_index.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/parallel.h"

namespace veltra {
namespace {

static_assert(alignof(SceneObject) >= 8, "an object's address must leave the three low bits free");

// Hands each child of the group that is a group itself to on_group; returns the number of
// children.
template <class OnGroup>
std::size_t VisitChildren(const SceneObject& group, const OnGroup& on_group) {
  std::size_t children = 0;
  for (const SceneObject* child = group.children->first; child != nullptr; child = child->next) {
    if (child->kind == KIND_GROUP) on_group(child);
    ++children;
  }
  return children;
}

// The nodes under a group, and the most children of one group among them and the group itself.
struct NodeCount {
  std::size_t below = 0;
  std::size_t widest = 0;
};

NodeCount CountBelow(const SceneObject& top) {
  NodeCount count;
  std::vector<const SceneObject*> pending{&top};
  while (!pending.empty()) {
    const SceneObject* group = pending.back();
    pending.pop_back();
    const std::size_t children =
        VisitChildren(*group, [&](const SceneObject* child) { pending.push_back(child); });
    count.below += children;
    count.widest = std::max(count.widest, children);
  }
  return count;
}

IndexNode BoxOf(const SceneObject& item) {
  IndexNode node{};
  for (int axis = 0; axis < 3; ++axis) {
    node.bounds_min[axis] = Component(item.bounds_min, axis);
    node.bounds_max[axis] = Component(item.bounds_max, axis);
  }
  if (item.kind != KIND_GROUP) node.SetObject(item);
  return node;
}

bool SameBox(const IndexNode& a, const IndexNode& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(a.bounds_min[axis] == b.bounds_min[axis] && a.bounds_max[axis] == b.bounds_max[axis]))
      return false;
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

// Whether the nodes from begin to end are ordered and hold their children's boxes.
bool BoxesNest(const IndexNodes& nodes, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    const IndexNode& node = nodes[i];
    if (!IsOrdered(node)) return false;
    if (!node.is_group()) continue;
    const IndexNode* child = nodes.data() + node.first_child();
    for (const IndexNode* last = child + node.child_count(); child != last; ++child) {
      if (!Holds(node, *child)) return false;
    }
  }
  return true;
}

// Sizes the index for total nodes, the root's first; throws std::bad_alloc when the nodes or a
// group's children are more than a node can number.
void SizeIndex(SceneIndex& index, const SceneObject& root, std::size_t total, std::size_t widest) {
  if (total > std::numeric_limits<std::uint32_t>::max() || widest > IndexNode::kMaxChildren) {
    throw std::bad_alloc();
  }
  index.nodes.resize(total);
  index.nodes[0] = BoxOf(root);
}

// Places the children of the group whose node is nodes[parent] side by side from position,
// telling on_group where each group child went. Returns the position after them.
template <class OnGroup>
std::size_t PlaceChildren(IndexNodes& nodes, std::uint32_t parent, const SceneObject& record,
                          std::size_t position, const OnGroup& on_group) {
  const auto first = static_cast<std::uint32_t>(position);
  for (const SceneObject* child = record.children->first; child != nullptr; child = child->next) {
    if (child->kind == KIND_GROUP) {
      on_group(static_cast<std::uint32_t>(position), child);
      // Its children are placed soon; their records lie anywhere in memory.
      __builtin_prefetch(child->children->first);
    }
    IndexNode& node = nodes[position++];
    node = BoxOf(*child);
    if (SameBox(node, nodes[parent])) node.MarkSameBoxAsGroup();
  }
  nodes[parent].SetChildren(first, static_cast<std::uint32_t>(position) - first);
  return position;
}

// Places everything under the group whose node is nodes[group], from position on, in the
// index's order: a group's children in one block, then the blocks under its last group child,
// then under the one before, and so on.
void PlaceSubtree(IndexNodes& nodes, std::uint32_t group, const SceneObject* record,
                  std::size_t position) {
  std::vector<std::pair<std::uint32_t, const SceneObject*>> unplaced{{group, record}};
  while (!unplaced.empty()) {
    const auto [parent, parent_record] = unplaced.back();
    unplaced.pop_back();
    position = PlaceChildren(
        nodes, parent, *parent_record, position,
        [&](std::uint32_t at, const SceneObject* child) { unplaced.emplace_back(at, child); });
  }
}

// ---- On several threads ------------------------------------------------------------------------
// The groups some levels down the hierarchy split it into subtrees; each subtree's nodes take
// one stretch of the index whose start follows from the sizes of the subtrees placed before
// it, so the subtrees are counted and then placed side by side.

// A group whose subtree is counted and placed as one task.
struct Subtree {
  const SceneObject* group = nullptr;
  std::size_t below = 0;     // nodes under the group
  std::size_t widest = 0;    // most children of one group in the subtree, the group's own included
  std::uint32_t index = 0;   // where the group's own node went
  std::size_t position = 0;  // where the first block under it goes
};

// The hierarchy's top levels, down to where it has enough groups to share out.
struct TopLevels {
  std::size_t depth = 0;          // the groups at this depth head the subtrees
  std::size_t nodes = 1;          // nodes above that depth, and at it
  std::size_t widest = 0;         // most children of one group above that depth
  std::vector<Subtree> subtrees;  // the groups at that depth, level by level
};

// Subtrees enough for the threads to share them out evenly.
constexpr std::size_t kSubtreesPerThread = 8;
// Fewer nodes than this are placed on one thread.
constexpr std::size_t kLeastNodesOnThreads = 1u << 14;

TopLevels ExpandTop(const SceneObject* root, int threads) {
  TopLevels top;
  std::vector<const SceneObject*> level{root};
  const std::size_t enough = kSubtreesPerThread * static_cast<std::size_t>(threads);
  while (!level.empty() && level.size() < enough) {
    std::vector<const SceneObject*> below;
    for (const SceneObject* group : level) {
      const std::size_t children =
          VisitChildren(*group, [&](const SceneObject* child) { below.push_back(child); });
      top.nodes += children;
      top.widest = std::max(top.widest, children);
    }
    level.swap(below);
    ++top.depth;
  }
  for (const SceneObject* group : level) top.subtrees.push_back(Subtree{group});
  return top;
}

void CountSubtree(Subtree& subtree) {
  const NodeCount count = CountBelow(*subtree.group);
  subtree.below = count.below;
  subtree.widest = count.widest;
}

// PlaceSubtree for the top levels, except that a group at the subtrees' depth is not expanded
// but left the stretch its subtree will fill. Returns those groups in the order met, with
// their places.
std::vector<Subtree> PlaceTop(IndexNodes& nodes, const SceneObject* root, const TopLevels& top,
                              const std::unordered_map<const SceneObject*, std::size_t>& below) {
  struct Unplaced {
    std::uint32_t index;
    const SceneObject* record;
    std::size_t depth;
  };
  std::vector<Subtree> placed;
  std::vector<Unplaced> unplaced{{0, root, 0}};
  std::size_t position = 1;
  while (!unplaced.empty()) {
    const Unplaced group = unplaced.back();
    unplaced.pop_back();
    if (group.depth == top.depth) {
      placed.push_back(Subtree{group.record, 0, 0, group.index, position});
      position += below.at(group.record);
      continue;
    }
    position = PlaceChildren(nodes, group.index, *group.record, position,
                             [&](std::uint32_t at, const SceneObject* child) {
                               unplaced.push_back({at, child, group.depth + 1});
                             });
  }
  return placed;
}

// Nodes one thread of a team checks or copies at a time.
constexpr std::size_t kNodesPerTask = 1u << 15;

bool BoxesNestOnThreads(const IndexNodes& nodes, ThreadTeam& team) {
  const std::size_t tasks = (nodes.size() + kNodesPerTask - 1) / kNodesPerTask;
  std::vector<char> nest(tasks, 1);
  team.ForEach(tasks, [&](std::size_t task) {
    const std::size_t end = std::min(nodes.size(), (task + 1) * kNodesPerTask);
    nest[task] = BoxesNest(nodes, task * kNodesPerTask, end) ? 1 : 0;
  });
  return std::find(nest.begin(), nest.end(), 0) == nest.end();
}

void BuildOnThreads(SceneIndex& index, const SceneObject* root, int threads) {
  TopLevels top = ExpandTop(root, threads);
  // The first subtree, counted here, tells about how large the others are: a small hierarchy
  // is not worth starting the helper threads for.
  std::size_t estimate = top.nodes;
  if (!top.subtrees.empty()) {
    CountSubtree(top.subtrees[0]);
    estimate += top.subtrees.size() * top.subtrees[0].below;
  }
  ThreadTeam team(estimate >= kLeastNodesOnThreads ? threads : 1);
  if (top.subtrees.size() > 1) {
    team.ForEach(top.subtrees.size() - 1,
                 [&](std::size_t i) { CountSubtree(top.subtrees[i + 1]); });
  }
  std::size_t total = top.nodes;
  std::size_t widest = top.widest;
  std::unordered_map<const SceneObject*, std::size_t> below;
  for (const Subtree& subtree : top.subtrees) {
    total += subtree.below;
    widest = std::max(widest, subtree.widest);
    below.emplace(subtree.group, subtree.below);
  }
  SizeIndex(index, *root, total, widest);
  const std::vector<Subtree> placed = PlaceTop(index.nodes, root, top, below);
  team.ForEach(placed.size(), [&](std::size_t i) {
    PlaceSubtree(index.nodes, placed[i].index, placed[i].group, placed[i].position);
  });
  index.boxes_nest = BoxesNestOnThreads(index.nodes, team);
}

// Copies the children of the groups from begin to end into their places in wide, first[i]
// being the place of the first four children of nodes[i].
void CopyWideBoxes(SceneIndex& index, const std::vector<std::uint32_t>& first, std::size_t begin,
                   std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    const IndexNode& group = index.nodes[i];
    if (!group.is_group()) continue;
    WideBoxes* boxes = index.wide.data() + first[i];
    const std::uint32_t child_index = group.first_child();
    const std::uint32_t count = group.child_count();
    for (std::uint32_t at = 0; at < count; at += 4, ++boxes) {
      for (std::uint32_t lane = 0; lane < 4; ++lane) {
        const std::uint32_t node = child_index + at + lane;
        if (at + lane >= count) {
          for (int axis = 0; axis < 3; ++axis) {
            boxes->bounds_min[axis][lane] = 0.0;
            boxes->bounds_max[axis][lane] = 0.0;
          }
          boxes->items[lane] = 0;
          boxes->nodes[lane] = 0;
          continue;
        }
        const IndexNode& child = index.nodes[node];
        for (int axis = 0; axis < 3; ++axis) {
          boxes->bounds_min[axis][lane] = child.bounds_min[axis];
          boxes->bounds_max[axis][lane] = child.bounds_max[axis];
        }
        std::uint64_t item = child.item;
        if (child.is_group()) item = std::uint64_t{first[node]} << 32 | (item & 0xFFFFFFFFu);
        boxes->items[lane] = item;
        boxes->nodes[lane] = node;
      }
    }
  }
}

// Places the groups' children four by four for the AVX2 search, on the team's threads: the
// root's first, then each group's in node order.
void AddWideBoxes(SceneIndex& index, int threads) {
  const std::size_t count = index.nodes.size();
  std::vector<std::uint32_t> first(count, 0);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const IndexNode& node = index.nodes[i];
    if (!node.is_group()) continue;
    first[i] = static_cast<std::uint32_t>(total);
    total += (node.child_count() + 3) / 4;
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  }
  index.wide.resize(total);
  const std::size_t tasks = (count + kNodesPerTask - 1) / kNodesPerTask;
  ThreadTeam team(count >= kLeastNodesOnThreads ? threads : 1);
  team.ForEach(tasks, [&](std::size_t task) {
    CopyWideBoxes(index, first, task * kNodesPerTask, std::min(count, (task + 1) * kNodesPerTask));
  });
}

SceneIndex BuildWithoutWideBoxes(const SceneObject* root, int threads) {
  SceneIndex index;
  if (root == nullptr) return index;
  try {
    if (threads > 1 && root->kind == KIND_GROUP) {
      BuildOnThreads(index, root, threads);
      return index;
    }
    const NodeCount count = root->kind == KIND_GROUP ? CountBelow(*root) : NodeCount{};
    SizeIndex(index, *root, 1 + count.below, count.widest);
    if (root->kind == KIND_GROUP) PlaceSubtree(index.nodes, 0, root, 1);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  index.boxes_nest = BoxesNest(index.nodes, 0, index.nodes.size());
  return index;
}

}  // namespace

BoxWidth BoxWidthFromSetting(const char* setting, bool* unknown) {
  if (unknown != nullptr) *unknown = false;
  if (setting == nullptr || *setting == '\0') return BoxWidth::kAuto;
  const std::string_view text = setting;
  if (text == "sse2") return BoxWidth::kSse2;
  if (text == "avx2") return BoxWidth::kAvx2;
  if (unknown != nullptr) *unknown = true;
  return BoxWidth::kAuto;
}

BoxWidth ResolvedBoxWidth(BoxWidth width) {
  if (width == BoxWidth::kSse2) return BoxWidth::kSse2;
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2") ? BoxWidth::kAvx2 : BoxWidth::kSse2;
#else
  return BoxWidth::kSse2;
#endif
}

SceneIndex BuildSceneIndex(const SceneObject* root, int threads, BoxWidth width) {
  SceneIndex index = BuildWithoutWideBoxes(root, threads);
  if (ResolvedBoxWidth(width) != BoxWidth::kAvx2) return index;
  try {
    AddWideBoxes(index, threads);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return index;
}

}  // namespace veltra
