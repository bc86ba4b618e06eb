/*
 * Places scene records in large blocks of memory that are freed together, and links the records
 * into lists. Allocate moves an offset through the last block; when a request does not fit, it
 * takes the block made ahead or a new one. With a warmer set, a block of the largest size also has
 * its successor made early and handed to the warmer. Records with the same operations and surface
 * share one copy, which lies in the same store.
 */
#include "scene/object.h"

#include <algorithm>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace veltra {
namespace {

constexpr std::size_t kFirstBlockSize = 64 * 1024;
constexpr std::size_t kLargestBlockSize = 4 * 1024 * 1024;

// Blocks from this size on start on a huge-page boundary and are offered huge pages: a load of
// millions of records would otherwise stop for the kernel every 4 KB, and with many threads
// loading at once those page faults wait on one another.
constexpr std::size_t kHugePageSize = 2 * 1024 * 1024;
constexpr std::size_t kSmallPageSize = 4096;

std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  // Rounds up by division: 13 with alignment 8 gives 20 / 8 * 8 = 16.
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

void ObjectStore::FreeBytes::operator()(std::byte* bytes) const {
  std::free(bytes);
}

ObjectStore::Block ObjectStore::NewBlock(std::size_t size) {
  const std::size_t alignment = size >= kHugePageSize ? kHugePageSize : alignof(std::max_align_t);
  Block block;
  // aligned_alloc expects a size that is a multiple of the alignment.
  block.size = AlignUp(size, alignment);
  // Rounding up a size near the top of size_t wraps round to a small one.
  if (block.size < size) throw std::bad_alloc();
  block.bytes.reset(static_cast<std::byte*>(std::aligned_alloc(alignment, block.size)));
  if (block.bytes == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off, the block keeps small ones.
  if (alignment == kHugePageSize) {
    ::madvise(block.bytes.get(), block.size / kHugePageSize * kHugePageSize, MADV_HUGEPAGE);
  }
#endif
  return block;
}

void ObjectStore::ReturnUnusedPages() {
  ahead_ = Block{};
#if defined(__linux__) && defined(MADV_DONTNEED)
  if (blocks_.empty() || blocks_.back().size < kHugePageSize) return;
  const Block& last = blocks_.back();
  // Only whole pages past the last record may go, so start rounds up and end rounds down: an
  // offset of 5000 gives a start of 8192.
  const std::size_t start = AlignUp(offset_, kSmallPageSize);
  const std::size_t end = last.size / kSmallPageSize * kSmallPageSize;
  if (start < end) ::madvise(last.bytes.get() + start, end - start, MADV_DONTNEED);
#endif
}

void* ObjectStore::Allocate(std::size_t size, std::size_t alignment) {
  if (!blocks_.empty()) {
    const std::size_t start = AlignUp(offset_, alignment);
    // The start is tested first, since the subtraction would wrap if alignment had pushed it past
    // the block's end.
    if (start <= blocks_.back().size && size <= blocks_.back().size - start) {
      offset_ = start + size;
      // Counts the sizes asked for, without alignment gaps or the unused ends of blocks.
      bytes_used_ += size;
      return blocks_.back().bytes.get() + start;
    }
  }
  const std::size_t grown =
      blocks_.empty() ? kFirstBlockSize : std::min(blocks_.back().size * 2, kLargestBlockSize);
  // Blocks double from 64 KB to 4 MB, but a larger request gets a block of its own size plus the
  // alignment.
  const std::size_t block_size = std::max(grown, size + alignment);
  if (ahead_.size >= block_size) {
    blocks_.push_back(std::move(ahead_));
    ahead_ = Block{};
  } else {
    blocks_.push_back(NewBlockOrGiveBack(block_size));
  }
  if (warmer_ != nullptr && block_size == kLargestBlockSize && ahead_.size == 0) MakeBlockAhead();
  // A block starts on at least a max_align_t boundary, so its first record goes at offset 0
  // without rounding.
  offset_ = size;
  bytes_used_ += size;
  return blocks_.back().bytes.get();
}

ObjectStore::Block ObjectStore::NewBlockOrGiveBack(std::size_t size) {
  for (;;) {
    try {
      return NewBlock(size);
    } catch (const std::bad_alloc&) {
      // Read again on each pass, because GiveBack may have unset the warmer; the block ahead can
      // then go at the next failure.
      if (ahead_.size > 0 && warmer_ == nullptr) {
        ahead_ = Block{};  // no warmer is faulting it in
      } else if (giver_ == nullptr || !giver_->GiveBack()) {
        throw;
      }
    }
  }
}

void ObjectStore::MakeBlockAhead() {
  try {
    ahead_ = NewBlock(kLargestBlockSize);
  } catch (const std::bad_alloc&) {
    return;  // the next block is made when it is needed, or its failure reported then
  }
  warmer_->Warm(ahead_.bytes.get(), ahead_.size);
}

void ObjectStore::Release() {
  // Frees the bytes without running any record's destructor, and leaves every pointer the store
  // has given out dangling.
  blocks_.clear();
  blocks_.shrink_to_fit();
  ahead_ = Block{};
  offset_ = 0;
  bytes_used_ = 0;
}

void ReleaseObjects(ObjectLists& lists) {
  lists.objects = nullptr;
  lists.lights = nullptr;
  lists.object_count = 0;
  lists.operations_with_surface.clear();
  lists.patch_normals.reset();
  lists.store.Release();
}

void PushObject(SceneObject*& head, SceneObject* record) {
  record->next = head;
  head = record;
}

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

const ObjectOperations& OperationsWithSurface(ObjectLists& lists,
                                              const ObjectOperations& operations,
                                              const Surface* surface) {
  // The surface counts by address, so two equal surfaces stored apart get a copy of the operations
  // each.
  const auto key = std::make_tuple(operations.intersect, operations.normal, operations.print,
                                   operations.kind_data, surface);
  const auto found = lists.operations_with_surface.find(key);
  if (found != lists.operations_with_surface.end()) return *found->second;
  ObjectOperations* copy = lists.store.Make<ObjectOperations>();
  *copy = operations;
  copy->surface = surface;
  lists.operations_with_surface.emplace(key, copy);
  return *copy;
}

}  // namespace veltra
