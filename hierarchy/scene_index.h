// The hierarchy in the form the search walks: a flat array of nodes, each with its box packed
// beside what it leads to, so that a group's children lie side by side in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/object.h"

namespace veltra {

// One item of the hierarchy: a group node or a geometric object, in 56 bytes (meshes bring
// millions of them, so every byte counts).
struct IndexNode {
  // No member initialisers, so that the index's array can be sized without first being
  // cleared (the build writes every node); IndexNode node{} makes one of zeros.
  double bounds_min[3];
  double bounds_max[3];
  // Bit 0 tells a group node (1) from an object (0). Bit 1 is set when the node's box equals
  // its group's box exactly: its slab test then gives the group's answer and entry distance.
  // Above those, an object's address (records are aligned to 8, so its low three bits are 0);
  // or, for a group node, the number of children in bits 2 to 31 and the index of the first
  // child in the upper 32 bits.
  std::uint64_t item;

  static constexpr std::uint64_t kGroupBit = 1u;
  static constexpr std::uint64_t kSameBoxBit = 2u;
  static constexpr std::uint32_t kMaxChildren = 0x3FFFFFFFu;

  bool is_group() const { return (item & kGroupBit) != 0; }
  bool same_box_as_group() const { return (item & kSameBoxBit) != 0; }
  const SceneObject* object() const { return ObjectOf(item); }
  // The object an item names (null for the zero item).
  static const SceneObject* ObjectOf(std::uint64_t item) {
    return reinterpret_cast<const SceneObject*>(
        static_cast<std::uintptr_t>(item & ~std::uint64_t{7}));
  }
  std::uint32_t child_count() const { return static_cast<std::uint32_t>(item >> 2) & kMaxChildren; }
  std::uint32_t first_child() const { return static_cast<std::uint32_t>(item >> 32); }

  void SetObject(const SceneObject& object) {
    item = reinterpret_cast<std::uintptr_t>(&object) | (item & kSameBoxBit);
  }
  void SetChildren(std::uint32_t first, std::uint32_t count) {
    item = WithChildren(item, first, count);
  }
  // A group's item that keeps the same-box bit of item and leads to count children from first.
  static std::uint64_t WithChildren(std::uint64_t item, std::uint32_t first, std::uint32_t count) {
    return std::uint64_t{first} << 32 | std::uint64_t{count} << 2 | (item & kSameBoxBit) |
           kGroupBit;
  }
  void MarkSameBoxAsGroup() { item |= kSameBoxBit; }
};

// Memory for an index array, and its freeing: from 2 MB on, on a huge-page boundary and offered
// huge pages.
void* AllocateIndexArray(std::size_t bytes, std::size_t alignment);
void FreeIndexArray(void* array, std::size_t bytes, std::size_t alignment) noexcept;

// An allocator whose resize leaves the new nodes uninitialised.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateIndexArray(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeIndexArray(p, n * sizeof(T), alignof(T)); }

  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Arguments>
  void construct(U* place, Arguments&&... arguments) {
    ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
  }
};

static_assert(std::is_trivially_default_constructible_v<IndexNode>);
using IndexNodes = std::vector<IndexNode, UninitialisedAllocator<IndexNode>>;

// Four children of a group as the AVX2 search reads them: their boxes axis by axis, so that one
// 256-bit load takes the same bound of all four, and what each child leads to. A group of more
// children has one of these for every four, side by side, the last one padded with zeros (the
// search masks the padding out; a padding item is 0, which no child's item is). Two groups of
// two children may share a block, the second in lanes 2 and 3: its search then loads four lanes
// from lane 2 on, and the lanes past its children, which belong to the next bound, are masked
// out as padding is. 224 bytes with no padding of its own: a block begins on a 32-byte boundary
// and spans four cache lines wherever it starts.
struct alignas(32) WideBoxes {
  // A group's item names where its children start by their offset in SceneIndex::wide in
  // 8-byte units (a lane's), so that the search finds them with a shift.
  static constexpr std::uint32_t kUnitBytes = 8;
  static constexpr std::uint32_t kUnits = 28;  // a block's size in those units

  double bounds_min[3][4];  // [axis][child]
  double bounds_max[3][4];
  // The child's item as a node would hold it, except that a group's upper 32 bits hold the
  // offset of its own first child (its block's, plus its lane).
  std::uint64_t items[4];

  // The place (block * 4 + lane) at an offset, and the offset of a place.
  static constexpr std::uint32_t PlaceAt(std::uint32_t offset) {
    return offset / kUnits * 4 + offset % kUnits;
  }
  static constexpr std::uint32_t OffsetOf(std::uint32_t place) {
    return place / 4 * kUnits + place % 4;
  }
};
static_assert(sizeof(WideBoxes) == WideBoxes::kUnits * WideBoxes::kUnitBytes);
using WideBoxList = std::vector<WideBoxes, UninitialisedAllocator<WideBoxes>>;

// WideBoxes in single precision, each bound rounded outwards (a lowest bound down, a highest up,
// see FloatBelow and FloatAbove): every box holds the exact one, in half the bytes (two cache
// lines). Tested in double precision with the same slab arithmetic, such a box passes every ray
// whose slabs are monotonic that the exact box passes, entered no later and left no sooner.
struct alignas(64) FloatBoxes {
  float bounds_min[3][4];  // [axis][child]
  float bounds_max[3][4];
  std::uint64_t items[4];  // as WideBoxes::items, the blocks counted in this form's list
};
static_assert(sizeof(FloatBoxes) == 128);
using FloatBoxList = std::vector<FloatBoxes, UninitialisedAllocator<FloatBoxes>>;

// The greatest float not above bound, and the least float not below it (NaN stays NaN).
float FloatBelow(double bound);
float FloatAbove(double bound);

// How the search tests a group's children: one at a time with SSE2 from their nodes, or four
// at a time with AVX2 from their boxes in blocks of four. Both give the same entry distances, bit
// for bit, and so the same hits; kAuto takes AVX2 where the processor has it.
enum class BoxWidth { kAuto, kSse2, kAvx2 };

// The width a setting asks for: "sse2", "avx2", or empty or null for kAuto; any other setting
// gives kAuto and is reported through unknown (when not null).
BoxWidth BoxWidthFromSetting(const char* setting, bool* unknown = nullptr);
// The width the search will use: kAuto, and kAvx2 on a processor without AVX2, become kSse2
// there; kAuto becomes kAvx2 elsewhere.
BoxWidth ResolvedBoxWidth(BoxWidth width);

struct FlatLeaves;

// Built once after the hierarchy; read by any number of threads at once. It has one of three
// forms. For the SSE2 search, every item is a node: nodes[0] is the root, and a group's children
// lie side by side from nodes[first_child()]. For the AVX2 search, only the root is a node and
// every other item is a lane of wide: a group's children lie four by four from the lane
// first_child_place() names, the root's first. For the AVX2 search of a scene of patches only,
// blocks of the same kind are in single precision, in float_wide (never sharing a block between
// two groups), and the exact boxes are read from the records (ExactBoxOf) where a walk needs
// them.
struct SceneIndex {
  IndexNodes nodes;  // empty for a scene without objects
  // Whether every box is ordered (bounds_min <= bounds_max on each axis, so none is NaN) and
  // holds the boxes of its children, as the hierarchy build makes them. Only then does an
  // object passing the slab test imply that every group above it passes too.
  bool boxes_nest = false;
  // Whether, besides, every object is a patch and every bound lies within kPatchesOnlyReach of
  // the origin. A patch's box is its vertices' widened by the tolerance, so a ray (from within
  // that reach, its slabs monotonic) that hits a patch hits it beyond the entry distance of its
  // box, and of every box above it; a subtree entered beyond the best hit then holds nothing
  // as near. The search uses this to walk such a scene depth first (see IntersectScene), and
  // the shadow walk, on boxes that hold the exact ones.
  bool patches_only = false;
  static constexpr double kPatchesOnlyReach = 1e5;
  static constexpr std::size_t kSinglePrecisionFrom = std::size_t{1} << 18;
  WideBoxList wide;  // empty in the other forms
  // The single-precision form's blocks (empty in the others), and for each block that holds a
  // group's first children, that group's record (its exact box).
  FloatBoxList float_wide;
  std::vector<const SceneObject*> group_records;
  // For a hierarchy of a few objects, its objects in one list, which the search tests without
  // walking the groups (hierarchy/flat_leaves.h); null for the others.
  std::shared_ptr<const FlatLeaves> flat;

  const IndexNode* root() const { return nodes.empty() ? nullptr : nodes.data(); }
  const IndexNode* children(const IndexNode& group) const {
    return nodes.data() + group.first_child();
  }
  bool in_blocks() const { return !wide.empty() || !float_wide.empty(); }

  // Every item below the root has a place, a number below places(): its node's index in the
  // SSE2 form (the root's 0 included), block * 4 + lane in the block forms (padding lanes
  // included). A group's children have the places from first_child_place(group) on.
  std::size_t places() const {
    return in_blocks() ? (wide.size() + float_wide.size()) * 4 : nodes.size();
  }
  std::uint32_t first_child_place(const IndexNode& group) const {
    if (!in_blocks()) return group.first_child();
    return float_wide.empty() ? WideBoxes::PlaceAt(group.first_child()) : group.first_child() * 4;
  }
  // The item at a place below places().
  std::uint64_t ItemAt(std::uint32_t place) const {
    if (!float_wide.empty()) return float_wide[place / 4].items[place % 4];
    return wide.empty() ? nodes[place].item : wide[place / 4].items[place % 4];
  }
  // The record whose bounds are the exact box of a non-zero item of the single-precision form.
  const SceneObject& ExactBoxOf(std::uint64_t item) const {
    return (item & IndexNode::kGroupBit) != 0 ? *group_records[item >> 32]
                                              : *IndexNode::ObjectOf(item);
  }
  // The item at a place below places(), as a node: the exact box and the item as the form holds
  // them (all zeros for a padding lane).
  IndexNode NodeAt(std::uint32_t place) const;
};
// The index laid out as the SSE2 form's nodes, whichever form it has (the AVX2 form's groups
// then number their first child among these nodes): for tests and measurements.
IndexNodes NodesOf(const SceneIndex& index);

// Flattens the hierarchy under root (a group node, a lone object or null), keeping every
// group's children in their chain order. Throws FatalError (status 1) when memory runs out.
// The subtrees some levels down are counted and placed side by side, on threads above 1 at
// once; the index is the same for every thread count. The AVX2 form is made when width
// resolves to kAvx2.
// The single-precision form is made for a scene of patches only (see SceneIndex) of at least
// single_precision_from items (objects and groups below the root): below that its blocks'
// conversions cost more render time than the bytes they save are worth (measured: about 3%
// slower on 10^5 patches at one thread, level on 10^6).
SceneIndex BuildSceneIndex(const SceneObject* root, int threads = 1,
                           BoxWidth width = BoxWidth::kAuto,
                           std::size_t single_precision_from = SceneIndex::kSinglePrecisionFrom);

}  // namespace veltra
