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
  const SceneObject* object() const {
    return reinterpret_cast<const SceneObject*>(
        static_cast<std::uintptr_t>(item & ~std::uint64_t{7}));
  }
  std::uint32_t child_count() const { return static_cast<std::uint32_t>(item >> 2) & kMaxChildren; }
  std::uint32_t first_child() const { return static_cast<std::uint32_t>(item >> 32); }

  void SetObject(const SceneObject& object) {
    item = reinterpret_cast<std::uintptr_t>(&object) | (item & kSameBoxBit);
  }
  void SetChildren(std::uint32_t first, std::uint32_t count) {
    item =
        std::uint64_t{first} << 32 | std::uint64_t{count} << 2 | (item & kSameBoxBit) | kGroupBit;
  }
  void MarkSameBoxAsGroup() { item |= kSameBoxBit; }
};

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
// 256-bit load takes the same bound of all four, and what each child leads to, so that the
// search never reads the nodes themselves. A group of more children has one of these for every
// four, side by side, the last one padded with zeros (the search masks the padding out).
struct alignas(64) WideBoxes {
  double bounds_min[3][4];  // [axis][child]
  double bounds_max[3][4];
  // The child's item as in its node, except that a group's upper 32 bits hold the place in
  // SceneIndex::wide of its own first four children instead of its first child's node.
  std::uint64_t items[4];
  std::uint32_t nodes[4];  // the child's index in SceneIndex::nodes
};
static_assert(sizeof(WideBoxes) == 256);
using WideBoxList = std::vector<WideBoxes, UninitialisedAllocator<WideBoxes>>;

// How the search tests a group's children: one at a time with SSE2 from their nodes, or four
// at a time with AVX2 from copies of their boxes. Both give the same entry distances, bit for
// bit, and so the same hits; kAuto takes AVX2 where the processor has it.
enum class BoxWidth { kAuto, kSse2, kAvx2 };

// The width a setting asks for: "sse2", "avx2", or empty or null for kAuto; any other setting
// gives kAuto and is reported through unknown (when not null).
BoxWidth BoxWidthFromSetting(const char* setting, bool* unknown = nullptr);
// The width the search will use: kAuto, and kAvx2 on a processor without AVX2, become kSse2
// there; kAuto becomes kAvx2 elsewhere.
BoxWidth ResolvedBoxWidth(BoxWidth width);

// Built once after the hierarchy; read by any number of threads at once.
struct SceneIndex {
  IndexNodes nodes;  // nodes[0] is the root; empty for a scene without objects
  // Whether every box is ordered (bounds_min <= bounds_max on each axis, so none is NaN) and
  // holds the boxes of its children, as the hierarchy build makes them. Only then does an
  // object passing the slab test imply that every group above it passes too.
  bool boxes_nest = false;
  // With AVX2: the children of every group, four by four, the root's first; empty with SSE2.
  WideBoxList wide;

  const IndexNode* root() const { return nodes.empty() ? nullptr : nodes.data(); }
  const IndexNode* children(const IndexNode& group) const {
    return nodes.data() + group.first_child();
  }
};

// Flattens the hierarchy under root (a group node, a lone object or null), keeping every
// group's children in their chain order. Throws FatalError (status 1) when memory runs out.
// With threads above 1 the subtrees some levels down are counted and placed side by side; the
// index is the same for every thread count. The copies for the AVX2 test are made when width
// resolves to kAvx2.
SceneIndex BuildSceneIndex(const SceneObject* root, int threads = 1,
                           BoxWidth width = BoxWidth::kAuto);

}  // namespace veltra
