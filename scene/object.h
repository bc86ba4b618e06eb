// The scene object record, the lists that hold records, and the store that owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/console.h"
#include "core/memory_giver.h"
#include "core/page_warmer.h"
#include "core/ray.h"
#include "core/vector.h"
#include "scene/surface.h"

namespace veltra {

enum ObjectKind : int {
  KIND_LIGHT = 1,  // lights; no operations
  KIND_GROUP = 2,  // group nodes of the bounding hierarchy; no operations
  KIND_SPHERE = 3,
  KIND_PLANE = 4,
  KIND_DISC = 5,  // discs and rings
  KIND_TRIANGLE = 6,
  KIND_POLYGON = 7,
  KIND_CONE = 8,   // cones and cylinders
  KIND_PATCH = 9,  // patches and smooth triangles
};

struct SceneObject;
class NormalTable;

// ---- Operation slots ----------------------------------------------------------------------
// Every object kind supplies one constant table of these. Nothing in an object changes after
// its creation, so any number of rays may be intersected with it at once.

// Fills hit and returns 1 when the ray meets the object; returns 0 otherwise (hit may then
// have been partly written).
using IntersectOperation = int (*)(const SceneObject& object, const Ray& ray, Hit& hit);
// Unit normal at a point of the surface, of either orientation.
using NormalOperation = Vector (*)(const SceneObject& object, const Vector& point);
// One-line description on standard output; returns the printing result.
using PrintOperation = int (*)(const SceneObject& object, Console& console);

// What the records of one kind and one surface share: the kind's operations, from the kind's
// constant table, with the surface and the kind's own data. A record's operations field points
// to the copy made for its surface (see OperationsWithSurface), so that no record spends a field
// of its own on the surface: meshes bring records by the million, with a handful of surfaces.
struct ObjectOperations {
  IntersectOperation intersect;
  NormalOperation normal;
  PrintOperation print;
  const Surface* surface = nullptr;  // the records' copy of their surface; null in a kind's table
  const void* kind_data = nullptr;   // the kind's own (a patch's table of normals), else null
};

// ---- The record -----------------------------------------------------------------------------
// The common header; each kind derives its own record from it with its kind data, so records
// are sized per kind.
struct SceneObject {
  SceneObject* next = nullptr;                   // next record in the list holding this one
  int kind = 0;                                  // ObjectKind
  std::uint32_t kind_word = 0;                   // the kind's own (Patch, GroupNode), else 0
  const ObjectOperations* operations = nullptr;  // null for lights and groups
  Vector bounds_min;                             // lowest projection on each bounding axis
  Vector bounds_max;                             // highest projection on each bounding axis
};

// The object's surface (null for lights, groups, and records not given one).
inline const Surface* SurfaceOf(const SceneObject& object) {
  return object.operations != nullptr ? object.operations->surface : nullptr;
}

// A group node of the bounding hierarchy: its children are kept in the record itself, their
// number in the header's kind_word, so that no other record needs room for them.
struct GroupNode : SceneObject {
  SceneObject* first_child = nullptr;  // the children are chained through their next fields
};

// The first child and the number of children of a group node (kind KIND_GROUP, which is always
// made as a GroupNode).
inline SceneObject*& FirstChild(SceneObject& group) {
  return static_cast<GroupNode&>(group).first_child;
}
inline SceneObject* FirstChild(const SceneObject& group) {
  return static_cast<const GroupNode&>(group).first_child;
}
inline int ChildCount(const SceneObject& group) {
  return static_cast<int>(group.kind_word);
}
inline void SetChildren(GroupNode& group, SceneObject* first, int count) {
  group.first_child = first;
  group.kind_word = static_cast<std::uint32_t>(count);
}

// ---- Ownership ----------------------------------------------------------------------------
// Owns every record, surface copy and array of a scene. Records are linked in place (the
// hierarchy relinks them freely), so no list owns memory: the store gives it all back at once.
// Everything placed in it must be trivially destructible.
class ObjectStore {
 public:
  ObjectStore() = default;
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;
  ObjectStore(ObjectStore&&) = default;
  ObjectStore& operator=(ObjectStore&&) = default;

  // A value-initialised T; throws std::bad_alloc when memory runs out.
  template <class T>
  T* Make() {
    return new (Room<T>()) T();
  }

  // Room for one T, at the address Make<T>() would have given, left unconstructed: the caller
  // constructs the T there (new (room) T()) before any use. Lets the construction, and the first
  // touch of the memory, happen elsewhere (on other threads) while the layout stays the same.
  template <class T>
  void* Room() {
    static_assert(std::is_trivially_destructible_v<T>);
    return Allocate(sizeof(T), alignof(T));
  }

  // n value-initialised T's; throws std::bad_alloc when memory runs out or n is too large.
  template <class T>
  T* MakeArray(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (n > kMaxBytes / sizeof(T)) throw std::bad_alloc();
    T* first = static_cast<T*>(Allocate(n * sizeof(T), alignof(T)));
    for (std::size_t i = 0; i < n; ++i) new (first + i) T();
    return first;
  }

  // Lets warmer fault each large block in while the block before it fills (null: no warmer).
  // The warmer must stay until it is unset.
  void set_warmer(PageWarmer* warmer) { warmer_ = warmer; }
  // Asks giver for memory when a block cannot be had, and tries again while it gives (null:
  // fail at once). The giver may unset the warmer, after which the block made ahead for it is
  // given up too.
  void set_memory_giver(MemoryGiver* giver) { giver_ = giver; }
  // Gives the kernel back the pages of the last block that nothing has been placed in yet, and
  // the block made ahead for the warmer; they come back zeroed if the store grows into them.
  // Called once a scene is complete, with no warmer set, so that the huge page its last records
  // went into does not keep its unused part.
  void ReturnUnusedPages();
  // Frees everything the store holds.
  void Release();
  std::size_t bytes_used() const { return bytes_used_; }

 private:
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 40;
  void* Allocate(std::size_t size, std::size_t alignment);

  struct FreeBytes {
    void operator()(std::byte* bytes) const;
  };
  struct Block {
    std::unique_ptr<std::byte[], FreeBytes> bytes;
    std::size_t size = 0;
  };
  static Block NewBlock(std::size_t size);
  Block NewBlockOrGiveBack(std::size_t size);
  void MakeBlockAhead();
  std::vector<Block> blocks_;
  Block ahead_;  // the next large block, made early for the warmer
  PageWarmer* warmer_ = nullptr;
  MemoryGiver* giver_ = nullptr;
  std::size_t offset_ = 0;  // first free byte of the last block
  std::size_t bytes_used_ = 0;
};

// ---- Lists --------------------------------------------------------------------------------
// The program-wide lists of a scene and the store behind them.
struct ObjectLists {
  SceneObject* objects =
      nullptr;  // geometric objects, newest first; the hierarchy root after the build
  SceneObject* lights = nullptr;  // lights, newest first
  long object_count = 0;          // records created for the object list, group nodes included
  // The bounding axes every box is measured along; never changed.
  Vector axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  ObjectStore store;
  // The vertex normals the patches share (scene/normal_table.h); null until the first patch.
  std::shared_ptr<NormalTable> patch_normals;
  // The copies of operations with a surface that records point to (OperationsWithSurface), by
  // what they hold, so that the records of one kind and surface share one.
  std::map<
      std::tuple<IntersectOperation, NormalOperation, PrintOperation, const void*, const Surface*>,
      const ObjectOperations*>
      operations_with_surface;
};

// Frees every record of the lists and what points into the store (the lists, the copies of
// operations, the patch normals): the lists are left as new, ready for another scene.
void ReleaseObjects(ObjectLists& lists);
// Puts record at the head of the list.
void PushObject(SceneObject*& head, SceneObject* record);
// Takes every record off the list and returns how many there were; the head is left empty.
// The memory itself goes back when the store is released.
int FreeObjectList(SceneObject*& head);

// The copy of operations whose surface is surface (the same copy for the same operations and
// surface), in the lists' store. Throws std::bad_alloc when memory runs out.
const ObjectOperations& OperationsWithSurface(ObjectLists& lists,
                                              const ObjectOperations& operations,
                                              const Surface* surface);

// Pushes a newly created geometric object onto the object list and counts it.
void AddObject(ObjectLists& lists, SceneObject* object);

}  // namespace veltra
