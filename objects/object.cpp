/*
 * Hands out object memory from growing blocks and keeps the linked lists that objects are added
 * to. Only the last block is filled, with offset_ marking its first free byte, and single
 * allocations are not given back: Release drops every block at once, leaving earlier pointers
 * dangling.
 */
#include "objects/object.h"

#include <algorithm>

namespace veltra {
namespace {

constexpr std::size_t kFirstBlockSize = 64 * 1024;
constexpr std::size_t kLargestBlockSize = 4 * 1024 * 1024;

std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

void* ObjectStore::Allocate(std::size_t size, std::size_t alignment) {
  if (!blocks_.empty()) {
    const std::size_t start = AlignUp(offset_, alignment);
    // Rounding up can carry start past the block's end, where the unsigned subtraction would wrap,
    // so that is tested first.
    if (start <= blocks_.back().size && size <= blocks_.back().size - start) {
      offset_ = start + size;
      bytes_used_ += size;
      return blocks_.back().bytes.get() + start;
    }
  }
  const std::size_t grown = blocks_.empty() ? kFirstBlockSize
                                            : std::min(blocks_.back().size * 2, kLargestBlockSize);
  const std::size_t block_size = std::max(grown, size + alignment);
  Block block;
  block.bytes.reset(new std::byte[block_size]);  // operator new[] aligns for max_align_t
  block.size = block_size;
  blocks_.push_back(std::move(block));
  offset_ = size;
  bytes_used_ += size;
  return blocks_.back().bytes.get();
}

void ObjectStore::Release() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  offset_ = 0;
  bytes_used_ = 0;
}

void PushObject(SceneObject*& head, SceneObject* record) {
  record->next = head;
  head = record;
}

// Unlinks and counts without releasing memory. It reads each record's next, so it must run before
// the records' storage is released.
int FreeObjectList(SceneObject*& head) {
  int freed = 0;
  while (head != nullptr) {
    head = head->next;
    ++freed;
  }
  return freed;
}

void AddObject(ObjectLists& lists, SceneObject* object) {
  PushObject(lists.objects, object);
  ++lists.object_count;
}

}  // namespace veltra
