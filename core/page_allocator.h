// Buffers whose address space goes back to the system as soon as they are freed. The C library
// keeps most freed memory for its own later use, where an allocation of another size may not fit
// it: under an address-space limit (ulimit -v), memory given up so that another allocation can
// succeed must be unmapped. An allocator made with mapped = true maps the buffers from
// kMappedBytes on for themselves; smaller ones, which give little back, come from operator new,
// as do all of a default allocator (mapping costs system calls: many small scripts read one
// after another would pay them for nothing) and all under AddressSanitizer, which checks them.
// The allocator goes with its buffers when containers are moved or swapped.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace veltra {

inline constexpr std::size_t kMappedBytes = std::size_t{4} << 10;

// bytes of memory aligned for any type, mapped for themselves when mapped and large enough;
// throws std::bad_alloc when there are none.
void* AllocatePages(std::size_t bytes, bool mapped);
// Frees what AllocatePages(bytes, mapped) gave.
void FreePages(void* buffer, std::size_t bytes, bool mapped) noexcept;

template <class T>
struct PageAllocator {
  using value_type = T;

  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  PageAllocator() = default;
  explicit PageAllocator(bool mapped) noexcept : mapped_(mapped) {}
  template <class U>
  PageAllocator(const PageAllocator<U>& other) noexcept : mapped_(other.mapped()) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocatePages(n * sizeof(T), mapped_));
  }
  void deallocate(T* buffer, std::size_t n) noexcept { FreePages(buffer, n * sizeof(T), mapped_); }
  bool mapped() const { return mapped_; }

  friend bool operator==(const PageAllocator& a, const PageAllocator& b) {
    return a.mapped_ == b.mapped_;
  }

 private:
  bool mapped_ = false;
};

}  // namespace veltra
