#include "hierarchy/scene_index.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/parallel.h"
#include "hierarchy/flat_leaves.h"
#include "objects/patch.h"

namespace veltra {

namespace {
constexpr std::size_t kIndexHugePage = std::size_t{2} << 20;
}  // namespace

// A large index is read at random by every ray: in huge pages its walks miss the TLB far less
// (10^6 patches on 15 threads: render about 6% faster). Only the whole huge pages within the
// array are offered, so that the rounded-up tail, never touched, takes no memory.
void* AllocateIndexArray(std::size_t bytes, std::size_t alignment) {
  if (bytes < kIndexHugePage) return ::operator new(bytes, std::align_val_t(alignment));
  const std::size_t rounded = (bytes + kIndexHugePage - 1) / kIndexHugePage * kIndexHugePage;
  void* array = std::aligned_alloc(kIndexHugePage, rounded);
  if (array == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  ::madvise(array, bytes / kIndexHugePage * kIndexHugePage, MADV_HUGEPAGE);  // only advice
#endif
  return array;
}

void FreeIndexArray(void* array, std::size_t bytes, std::size_t alignment) noexcept {
  if (bytes < kIndexHugePage) return ::operator delete(array, std::align_val_t(alignment));
  std::free(array);
}

namespace {

static_assert(alignof(SceneObject) >= 8, "an object's address must leave the three low bits free");

// Hands each child of the group that is a group itself to on_group; returns the number of
// children.
template <class OnGroup>
std::size_t VisitChildren(const SceneObject& group, const OnGroup& on_group) {
  std::size_t children = 0;
  for (const SceneObject* child = FirstChild(group); child != nullptr; child = child->next) {
    if (child->kind == KIND_GROUP) on_group(child);
    ++children;
  }
  return children;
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

bool SameBox(const SceneObject& a, const SceneObject& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(Component(a.bounds_min, axis) == Component(b.bounds_min, axis) &&
          Component(a.bounds_max, axis) == Component(b.bounds_max, axis)))
      return false;
  }
  return true;
}

// The item a child starts with in its group: a group child learns its children when it is
// placed itself.
std::uint64_t ChildItem(const SceneObject& child, const SceneObject& group) {
  IndexNode node{};
  if (child.kind == KIND_GROUP) {
    node.item = IndexNode::kGroupBit;
  } else {
    node.SetObject(child);
  }
  if (SameBox(child, group)) node.MarkSameBoxAsGroup();
  return node.item;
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

// Whether the item is ordered and, for a group, holds its children's boxes.
bool NestsItsChildren(const SceneIndex& index, const IndexNode& node) {
  if (!IsOrdered(node)) return false;
  if (!node.is_group()) return true;
  const std::uint32_t first = index.first_child_place(node);
  for (std::uint32_t k = 0; k < node.child_count(); ++k) {
    if (!Holds(node, index.NodeAt(first + k))) return false;
  }
  return true;
}

// The room the children of the groups under a group take, the group's own included (each
// group's children counted apart); the items there, the most children of one group among them,
// and how many of those groups have two children.
struct RoomCount {
  std::size_t room = 0;
  std::size_t items = 0;
  std::size_t widest = 0;
  std::size_t twos = 0;
};

constexpr std::size_t kNoBlock = std::numeric_limits<std::size_t>::max();

// ---- The two forms -------------------------------------------------------------------------
// Each form places a group's children at a position of its own array and says how much room
// they take there; the placement below, in the index's order, serves both. A group's item is
// finished (SetChildren) when its children are placed, through a pointer to wherever the form
// keeps it.

// The SSE2 form: positions are nodes, one per child, after the root's.
struct NodeForm {
  static constexpr std::size_t kFirstPosition = 1;
  static std::size_t Room(std::size_t children) { return children; }
  static std::size_t SubtreeRoom(const RoomCount& count) { return count.room; }

  SceneIndex& index;

  bool Accepts(std::size_t) const { return true; }
  bool Kept() const { return true; }

  // Sizes the index for the root and positions more nodes; throws std::bad_alloc when a node
  // could not number them.
  void Size(const SceneObject& root, std::size_t positions) const {
    if (positions + kFirstPosition > std::numeric_limits<std::uint32_t>::max()) {
      throw std::bad_alloc();
    }
    index.nodes.resize(positions + kFirstPosition);
    index.nodes[0] = BoxOf(root);
  }

  // Places the children of record from position, the group whose item is parent, telling
  // on_group where each group child's item went. Returns the position after them.
  template <class OnGroup>
  std::size_t PlaceChildren(std::uint64_t& parent, const SceneObject& record, std::size_t position,
                            const OnGroup& on_group, std::size_t*) const {
    const auto first = static_cast<std::uint32_t>(position);
    for (const SceneObject* child = FirstChild(record); child != nullptr; child = child->next) {
      IndexNode& node = index.nodes[position++];
      node = BoxOf(*child);
      node.item = ChildItem(*child, record);
      if (child->kind == KIND_GROUP) {
        on_group(node.item, child);
        // Its children are placed soon; their records lie anywhere in memory.
        __builtin_prefetch(FirstChild(*child));
      }
    }
    parent = IndexNode::WithChildren(parent, first, static_cast<std::uint32_t>(position) - first);
    return position;
  }

  // Whether the nodes from begin to end nest.
  bool Nest(std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end; ++i) {
      if (!NestsItsChildren(index, index.nodes[i])) return false;
    }
    return true;
  }
  std::size_t NestUnits() const { return index.nodes.size(); }
};

// Whether a record may stand in a single-precision index (see SceneIndex::patches_only): its box
// ordered and within the reach, and it is a group with children or a patch.
bool RecordFits(const SceneObject& record) {
  constexpr double reach = SceneIndex::kPatchesOnlyReach;
  for (int axis = 0; axis < 3; ++axis) {
    const double low = Component(record.bounds_min, axis);
    const double high = Component(record.bounds_max, axis);
    if (!(low <= high && std::fabs(low) <= reach && std::fabs(high) <= reach)) return false;
  }
  if (record.kind == KIND_GROUP) return FirstChild(record) != nullptr;
  return record.operations != nullptr && record.operations->intersect == IntersectPatch;
}

// How a lane of a block holds a bound: exactly in WideBoxes, rounded outwards in FloatBoxes.
void SetLane(WideBoxes& boxes, std::uint32_t lane, const SceneObject& child) {
  for (int axis = 0; axis < 3; ++axis) {
    boxes.bounds_min[axis][lane] = Component(child.bounds_min, axis);
    boxes.bounds_max[axis][lane] = Component(child.bounds_max, axis);
  }
}
void SetLane(FloatBoxes& boxes, std::uint32_t lane, const SceneObject& child) {
  for (int axis = 0; axis < 3; ++axis) {
    boxes.bounds_min[axis][lane] = FloatBelow(Component(child.bounds_min, axis));
    boxes.bounds_max[axis][lane] = FloatAbove(Component(child.bounds_max, axis));
  }
}
template <class Blocks>
void PadLane(Blocks& boxes, std::uint32_t lane) {
  for (int axis = 0; axis < 3; ++axis) {
    boxes.bounds_min[axis][lane] = 0;
    boxes.bounds_max[axis][lane] = 0;
  }
  boxes.items[lane] = 0;
}

WideBoxList& BlocksOf(SceneIndex& index, const WideBoxes*) {
  return index.wide;
}
FloatBoxList& BlocksOf(SceneIndex& index, const FloatBoxes*) {
  return index.float_wide;
}

// The AVX2 forms: the root is the only node, positions are blocks of four children, in double
// precision (WideBoxes) or in single (FloatBoxes, for a large hierarchy whose records fit).
// In the exact form, the groups of two children of a subtree pair up in the order they are
// placed: the first of each pair takes a new block, the second its lanes 2 and 3.
template <class Blocks>
struct BlockForm {
  static constexpr std::size_t kFirstPosition = 0;
  static constexpr bool kExact = std::is_same_v<Blocks, WideBoxes>;
  static std::size_t Room(std::size_t children) { return (children + 3) / 4; }
  static std::size_t SubtreeRoom(const RoomCount& count) {
    return kExact ? count.room - count.twos / 2 : count.room;
  }
  // A group's item names its first child in 32 bits: by its offset in 8-byte units in the exact
  // form, by its block in the other. Places are numbered block * 4 + lane in 32 bits too, with
  // BlockerHint::kNone kept free.
  static constexpr std::size_t kMostBlocks =
      std::numeric_limits<std::uint32_t>::max() / (kExact ? WideBoxes::kUnits : 4);

  // The single-precision form is given the least number of items it is made for, and a flag
  // its placement clears where a record does not fit (RecordFits, or a box outside its group's).
  explicit BlockForm(SceneIndex& into, std::size_t least = 0, std::atomic<bool>* fit = nullptr)
      : index(into), least_items(least), fits(fit) {}

  SceneIndex& index;
  std::size_t least_items;
  std::atomic<bool>* fits;

  bool Accepts(std::size_t items) const { return kExact || items >= least_items; }
  bool Kept() const { return kExact || fits->load(std::memory_order_relaxed); }

  auto& blocks() const { return BlocksOf(index, static_cast<const Blocks*>(nullptr)); }

  void Size(const SceneObject& root, std::size_t positions) const {
    if (positions > kMostBlocks) throw std::bad_alloc();
    index.nodes.resize(1);
    index.nodes[0] = BoxOf(root);
    blocks().resize(positions);
    if (!kExact) index.group_records.resize(positions);
  }

  // As NodeForm's; half_open (null where groups do not pair) holds the block whose lanes 2 and
  // 3 wait for the next group of two, or kNoBlock.
  template <class OnGroup>
  std::size_t PlaceChildren(std::uint64_t& parent, const SceneObject& record, std::size_t position,
                            const OnGroup& on_group, std::size_t* half_open) const {
    // Once a record did not fit, what is left is not placed: the index is given up.
    if (!Kept()) return position;
    std::size_t block = position;
    std::uint32_t first_lane = 0;
    if (kExact && half_open != nullptr && HasTwoChildren(record)) {
      if (*half_open == kNoBlock) {
        *half_open = position;
      } else {
        block = *half_open;
        first_lane = 2;
        *half_open = kNoBlock;
      }
    }
    Blocks* boxes = blocks().data() + block;
    if (!kExact) index.group_records[position] = &record;
    std::uint32_t count = 0;
    for (const SceneObject* child = FirstChild(record); child != nullptr; child = child->next) {
      if (!kExact && !(RecordFits(*child) && Holds(BoxOf(record), BoxOf(*child))))
        fits->store(false, std::memory_order_relaxed);
      const std::uint32_t lane = (first_lane + count) % 4;
      SetLane(*boxes, lane, *child);
      boxes->items[lane] = ChildItem(*child, record);
      if (child->kind == KIND_GROUP) {
        on_group(boxes->items[lane], child);
        __builtin_prefetch(FirstChild(*child));
      }
      ++count;
      if (lane == 3) ++boxes;
    }
    for (std::uint32_t lane = (first_lane + count) % 4; lane != 0 && lane < 4; ++lane)
      PadLane(*boxes, lane);
    const auto first = static_cast<std::uint32_t>(block);
    parent = IndexNode::WithChildren(
        parent, kExact ? WideBoxes::OffsetOf(first * 4 + first_lane) : first, count);
    return first_lane != 0 ? position : position + Room(count);
  }

  // Whether the items in the blocks from begin to end nest (the root is checked on its own),
  // read lane by lane from the blocks. The single-precision form is only made for a hierarchy
  // whose records were found to nest.
  bool Nest(std::size_t begin, std::size_t end) const {
    if (!kExact) return true;
    for (std::size_t block = begin; block < end; ++block) {
      const WideBoxes& boxes = index.wide[block];
      for (std::uint32_t lane = 0; lane < 4; ++lane) {
        const std::uint64_t item = boxes.items[lane];
        if (item == 0) continue;  // padding
        if (!LaneOrdered(boxes, lane)) return false;
        if ((item & IndexNode::kGroupBit) != 0 && !HoldsChildren(boxes, lane, item)) return false;
      }
    }
    return true;
  }
  std::size_t NestUnits() const { return kExact ? index.wide.size() : 0; }

 private:
  static bool LaneOrdered(const WideBoxes& boxes, std::uint32_t lane) {
    for (int axis = 0; axis < 3; ++axis) {
      if (!(boxes.bounds_min[axis][lane] <= boxes.bounds_max[axis][lane])) return false;
    }
    return true;
  }
  static bool HasTwoChildren(const SceneObject& group) {
    const SceneObject* first = FirstChild(group);
    return first != nullptr && first->next != nullptr && first->next->next == nullptr;
  }
  // Whether the group in lane of boxes, whose item is given, holds its children's boxes.
  bool HoldsChildren(const WideBoxes& boxes, std::uint32_t lane, std::uint64_t item) const {
    IndexNode group{};
    group.item = item;
    const std::uint32_t first = index.first_child_place(group);
    for (std::uint32_t k = 0; k < group.child_count(); ++k) {
      const WideBoxes& child = index.wide[(first + k) / 4];
      const std::uint32_t child_lane = (first + k) % 4;
      for (int axis = 0; axis < 3; ++axis) {
        if (!(boxes.bounds_min[axis][lane] <= child.bounds_min[axis][child_lane])) return false;
        if (!(boxes.bounds_max[axis][lane] >= child.bounds_max[axis][child_lane])) return false;
      }
    }
    return true;
  }
};

template <class Form>
RoomCount CountBelow(const SceneObject& top) {
  RoomCount count;
  std::vector<const SceneObject*> pending{&top};
  while (!pending.empty()) {
    const SceneObject* group = pending.back();
    pending.pop_back();
    const std::size_t children =
        VisitChildren(*group, [&](const SceneObject* child) { pending.push_back(child); });
    count.room += Form::Room(children);
    if (children == 2) ++count.twos;
    count.items += children;
    count.widest = std::max(count.widest, children);
  }
  return count;
}

// Sizes the index for room positions; throws std::bad_alloc when they or a group's children
// are more than an item can number.
template <class Form>
void SizeIndex(const Form& form, const SceneObject& root, std::size_t room, std::size_t widest) {
  if (widest > IndexNode::kMaxChildren) throw std::bad_alloc();
  form.Size(root, room);
}

// Places everything under the group whose item is *group, from position on, in the index's
// order: a group's children in one stretch, then the stretches under its last group child,
// then under the one before, and so on.
template <class Form>
void PlaceSubtree(const Form& form, std::uint64_t* group, const SceneObject* record,
                  std::size_t position) {
  std::vector<std::pair<std::uint64_t*, const SceneObject*>> unplaced{{group, record}};
  std::size_t half_open = kNoBlock;
  while (!unplaced.empty()) {
    const auto [parent, parent_record] = unplaced.back();
    unplaced.pop_back();
    position = form.PlaceChildren(
        *parent, *parent_record, position,
        [&](std::uint64_t& item, const SceneObject* child) { unplaced.emplace_back(&item, child); },
        &half_open);
  }
}

// ---- On several threads ------------------------------------------------------------------------
// The groups some levels down the hierarchy split it into subtrees; each subtree takes one
// stretch of the index whose start follows from the sizes of the subtrees placed before it, so
// the subtrees are counted and then placed side by side. The split depends on the hierarchy
// alone, and a hierarchy is split alike on one thread, so that the blocks shared by groups of two
// children (which pair up within a subtree) are the same for every thread count.

// A group whose subtree is counted and placed as one task.
struct Subtree {
  const SceneObject* group = nullptr;
  RoomCount below;                // the room under the group, its own children's included
  std::uint64_t* item = nullptr;  // the group's own item
  std::size_t position = 0;       // where its children go
};

// The hierarchy's top levels, down to where it has enough groups to share out.
struct TopLevels {
  std::size_t depth = 0;          // the groups at this depth head the subtrees
  std::size_t room = 0;           // room the children of the groups above that depth take
  std::size_t items = 1;          // items above that depth, and at it
  std::size_t widest = 0;         // most children of one group above that depth
  std::vector<Subtree> subtrees;  // the groups at that depth, level by level
};

// Subtrees enough for up to 64 threads to share them out evenly.
constexpr std::size_t kSubtrees = 512;
// Fewer items than this are placed on one thread.
constexpr std::size_t kLeastNodesOnThreads = 1u << 14;

template <class Form>
TopLevels ExpandTop(const SceneObject* root) {
  TopLevels top;
  std::vector<const SceneObject*> level{root};
  while (!level.empty() && level.size() < kSubtrees) {
    std::vector<const SceneObject*> below;
    for (const SceneObject* group : level) {
      const std::size_t children =
          VisitChildren(*group, [&](const SceneObject* child) { below.push_back(child); });
      top.room += Form::Room(children);
      top.items += children;
      top.widest = std::max(top.widest, children);
    }
    level.swap(below);
    ++top.depth;
  }
  for (const SceneObject* group : level) top.subtrees.push_back(Subtree{group, {}});
  return top;
}

// PlaceSubtree for the top levels, except that a group at the subtrees' depth is not expanded
// but left the stretch its subtree will fill. Returns those groups in the order met, with
// their places.
template <class Form>
std::vector<Subtree> PlaceTop(const Form& form, const SceneObject* root, const TopLevels& top,
                              const std::unordered_map<const SceneObject*, std::size_t>& below) {
  struct Unplaced {
    std::uint64_t* item;
    const SceneObject* record;
    std::size_t depth;
  };
  std::vector<Subtree> placed;
  std::vector<Unplaced> unplaced{{&form.index.nodes[0].item, root, 0}};
  std::size_t position = Form::kFirstPosition;
  while (!unplaced.empty()) {
    const Unplaced group = unplaced.back();
    unplaced.pop_back();
    if (group.depth == top.depth) {
      placed.push_back(Subtree{group.record, {}, group.item, position});
      position += below.at(group.record);
      continue;
    }
    position = form.PlaceChildren(
        *group.item, *group.record, position,
        [&](std::uint64_t& item, const SceneObject* child) {
          unplaced.push_back({&item, child, group.depth + 1});
        },
        nullptr);
  }
  return placed;
}

// Nodes (or blocks) one thread of a team checks at a time.
constexpr std::size_t kNodesPerTask = 1u << 15;

template <class Form>
bool NestOnThreads(const Form& form, ThreadTeam& team) {
  const std::size_t units = form.NestUnits();
  const std::size_t tasks = (units + kNodesPerTask - 1) / kNodesPerTask;
  std::vector<char> nest(tasks, 1);
  team.ForEach(tasks, [&](std::size_t task) {
    const std::size_t end = std::min(units, (task + 1) * kNodesPerTask);
    nest[task] = form.Nest(task * kNodesPerTask, end) ? 1 : 0;
  });
  return std::find(nest.begin(), nest.end(), 0) == nest.end();
}

// The count of a hierarchy, kept for a second form with the same Room.
struct Counted {
  bool done = false;
  TopLevels top;
};

// Builds the index of a group root; whether it was made: a form may decline a hierarchy
// (Accepts, Kept). Takes the count from *counted where it holds one, and keeps it there.
template <class Form>
bool BuildOnThreads(const Form& form, const SceneObject* root, int threads, Counted* counted) {
  Counted local;
  if (counted == nullptr) counted = &local;
  TopLevels& top = counted->top;
  const bool count = !counted->done;
  if (count) {
    top = ExpandTop<Form>(root);
    if (!top.subtrees.empty()) top.subtrees[0].below = CountBelow<Form>(*top.subtrees[0].group);
  }
  // The first subtree tells about how large the others are: a small hierarchy is not worth
  // starting the helper threads for.
  std::size_t estimate = top.items;
  if (!top.subtrees.empty()) estimate += top.subtrees.size() * top.subtrees[0].below.items;
  ThreadTeam team(estimate >= kLeastNodesOnThreads ? threads : 1);
  if (count && top.subtrees.size() > 1) {
    team.ForEach(top.subtrees.size() - 1, [&](std::size_t i) {
      top.subtrees[i + 1].below = CountBelow<Form>(*top.subtrees[i + 1].group);
    });
  }
  counted->done = true;
  std::size_t room = top.room;
  std::size_t widest = top.widest;
  std::size_t items = top.items;
  std::unordered_map<const SceneObject*, std::size_t> below;
  for (const Subtree& subtree : top.subtrees) {
    const std::size_t subtree_room = Form::SubtreeRoom(subtree.below);
    room += subtree_room;
    widest = std::max(widest, subtree.below.widest);
    items += subtree.below.items;
    below.emplace(subtree.group, subtree_room);
  }
  if (!form.Accepts(items - 1)) return false;  // the root aside, as CountBelow counts
  SizeIndex(form, *root, room, widest);
  const std::vector<Subtree> placed = PlaceTop(form, root, top, below);
  team.ForEach(placed.size(), [&](std::size_t i) {
    PlaceSubtree(form, placed[i].item, placed[i].group, placed[i].position);
  });
  if (!form.Kept()) return false;
  form.index.boxes_nest =
      NestsItsChildren(form.index, form.index.nodes[0]) && NestOnThreads(form, team);
  return true;
}

// Builds the index in the form given (into form.index, which starts empty); false, with the
// index left part-made, when the form declines the hierarchy. The count of the hierarchy is
// kept in *counted (when not null) for a second form with the same Room, and taken from there
// when it holds one.
template <class Form>
bool BuildInForm(const Form& form, const SceneObject* root, int threads,
                 Counted* counted = nullptr) {
  SceneIndex& index = form.index;
  if (root == nullptr) return true;
  try {
    if (root->kind == KIND_GROUP) return BuildOnThreads(form, root, threads, counted);
    if (!form.Accepts(0)) return false;
    SizeIndex(form, *root, 0, 0);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  if (!form.Kept()) return false;
  index.boxes_nest = NestsItsChildren(index, index.nodes[0]) && form.Nest(0, form.NestUnits());
  return true;
}

}  // namespace

namespace {

// The float next to value towards +infinity (up) or -infinity, for a finite value: one step of
// its bits (the encoding orders the magnitudes), without a call into the maths library.
float NextFloat(float value, bool up) {
  if (value == 0.0f) {
    return up ? std::numeric_limits<float>::denorm_min()
              : -std::numeric_limits<float>::denorm_min();
  }
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits = (value > 0.0f) == up ? bits + 1 : bits - 1;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

float FloatBelow(double bound) {
  constexpr double kHighest = std::numeric_limits<float>::max();
  // Beyond the float range a conversion is undefined: those bounds are settled here.
  if (bound > kHighest) return std::numeric_limits<float>::max();
  if (bound < -kHighest) return -std::numeric_limits<float>::infinity();
  const float rounded = static_cast<float>(bound);
  return static_cast<double>(rounded) > bound ? NextFloat(rounded, false) : rounded;
}

float FloatAbove(double bound) {
  constexpr double kHighest = std::numeric_limits<float>::max();
  if (bound > kHighest) return std::numeric_limits<float>::infinity();
  if (bound < -kHighest) return -std::numeric_limits<float>::max();
  const float rounded = static_cast<float>(bound);
  return static_cast<double>(rounded) < bound ? NextFloat(rounded, true) : rounded;
}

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

// Whether the box lies within the reach and the item, unless a group, is a patch (see
// SceneIndex::patches_only).
bool PatchWithinReach(const IndexNode& node) {
  constexpr double reach = SceneIndex::kPatchesOnlyReach;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(std::fabs(node.bounds_min[axis]) <= reach && std::fabs(node.bounds_max[axis]) <= reach))
      return false;
  }
  if (node.is_group()) return true;
  const ObjectOperations* operations = node.object()->operations;
  return operations != nullptr && operations->intersect == IntersectPatch;
}

bool PatchesOnlyWithinReach(const SceneIndex& index) {
  if (index.nodes.empty() || !PatchWithinReach(index.nodes[0])) return false;
  for (std::size_t place = 0; place < index.places(); ++place) {
    const IndexNode node = index.NodeAt(static_cast<std::uint32_t>(place));
    if (node.item != 0 && !PatchWithinReach(node)) return false;  // 0: a padding lane
  }
  return true;
}

SceneIndex BuildSceneIndex(const SceneObject* root, int threads, BoxWidth width,
                           std::size_t single_precision_from) {
  SceneIndex index;
  if (ResolvedBoxWidth(width) != BoxWidth::kAvx2) {
    BuildInForm(NodeForm{index}, root, threads);
  } else {
    // The single-precision form is tried where the root fits; its placement checks the rest of
    // the records as it reads them, and where one does not fit the exact form is made instead.
    bool made = false;
    Counted counted;  // both block forms count alike
    if (root != nullptr && root->kind == KIND_GROUP && RecordFits(*root)) {
      std::atomic<bool> fits{true};
      made = BuildInForm(BlockForm<FloatBoxes>(index, single_precision_from, &fits), root, threads,
                         &counted);
      if (!made) index = SceneIndex{};
    }
    if (!made) BuildInForm(BlockForm<WideBoxes>(index), root, threads, &counted);
  }
  index.flat = MakeFlatLeaves(root, index.boxes_nest);
  index.patches_only = !index.float_wide.empty()
                           ? index.boxes_nest
                           : index.boxes_nest && PatchesOnlyWithinReach(index);
  return index;
}

IndexNode SceneIndex::NodeAt(std::uint32_t place) const {
  IndexNode node{};
  if (!float_wide.empty()) {
    node.item = ItemAt(place);
    if (node.item == 0) return node;
    const SceneObject& record = ExactBoxOf(node.item);
    for (int axis = 0; axis < 3; ++axis) {
      node.bounds_min[axis] = Component(record.bounds_min, axis);
      node.bounds_max[axis] = Component(record.bounds_max, axis);
    }
    return node;
  }
  if (wide.empty()) return nodes[place];
  const WideBoxes& boxes = wide[place / 4];
  const std::uint32_t lane = place % 4;
  for (int axis = 0; axis < 3; ++axis) {
    node.bounds_min[axis] = boxes.bounds_min[axis][lane];
    node.bounds_max[axis] = boxes.bounds_max[axis][lane];
  }
  node.item = boxes.items[lane];
  return node;
}

IndexNodes NodesOf(const SceneIndex& index) {
  if (!index.in_blocks()) return index.nodes;
  // The SSE2 form's order: a group's children, then what lies under its group children, the
  // last one's first.
  IndexNodes nodes(index.nodes.begin(), index.nodes.end());
  std::vector<std::size_t> unplaced{0};
  while (!unplaced.empty()) {
    const std::size_t group = unplaced.back();
    unplaced.pop_back();
    const IndexNode parent = nodes[group];
    const auto first = static_cast<std::uint32_t>(nodes.size());
    const std::uint32_t place = index.first_child_place(parent);
    for (std::uint32_t k = 0; k < parent.child_count(); ++k) {
      const IndexNode child = index.NodeAt(place + k);
      if (child.is_group()) unplaced.push_back(nodes.size());
      nodes.push_back(child);
    }
    nodes[group].SetChildren(first, parent.child_count());
  }
  return nodes;
}

}  // namespace veltra
