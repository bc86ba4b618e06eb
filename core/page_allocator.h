// Buffers whose address space goes back to the system as soon as they are freed. The C library
// keeps most freed memory for its own later use, where an allocation of another size may not fit
// it: under an address-space limit (ulimit -v), memory given up so that another allocation can
// succeed must be unmapped. Buffers from kMappedBytes on are mapped for themselves; smaller ones,
// which give little back, come from operator new, as do all under AddressSanitizer, which checks
// them.
#pragma once

#include <cstddef>
#include <new>

namespace veltra {

inline constexpr std::size_t kMappedBytes = std::size_t{4} << 10;

// bytes of memory aligned for any type; throws std::bad_alloc when there are none.
void* AllocatePages(std::size_t bytes);
// Frees what AllocatePages(bytes) gave.
void FreePages(void* buffer, std::size_t bytes) noexcept;

template <class T>
struct PageAllocator {
  using value_type = T;

  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocatePages(n * sizeof(T)));
  }
  void deallocate(T* buffer, std::size_t n) noexcept { FreePages(buffer, n * sizeof(T)); }

  friend bool operator==(const PageAllocator&, const PageAllocator&) { return true; }
};

}  // namespace veltra
