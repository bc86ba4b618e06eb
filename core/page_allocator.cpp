/*
 * Takes a buffer from mmap or from operator new and gives it back the same way: one test of size
 * and flag decides both times, so a buffer must be freed with the values it was allocated with.
 */
#include "core/page_allocator.h"

#include <sys/mman.h>

#include "core/sanitizers.h"

namespace veltra {
namespace {

// The address sanitizer must see every buffer to check its use.
constexpr bool kMapBuffers = !kAddressSanitizer;

bool Mapped(std::size_t bytes, bool mapped) {
  return kMapBuffers && mapped && bytes >= kMappedBytes;
}

}  // namespace

void* AllocatePages(std::size_t bytes, bool mapped) {
  if (!Mapped(bytes, mapped)) return ::operator new(bytes);
  void* const buffer =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  if (buffer == MAP_FAILED) throw std::bad_alloc();
  return buffer;
}

void FreePages(void* buffer, std::size_t bytes, bool mapped) noexcept {
  if (buffer == nullptr) return;
  if (!Mapped(bytes, mapped)) {
    ::operator delete(buffer);
    return;
  }
  ::munmap(buffer, bytes);
}

}  // namespace veltra
