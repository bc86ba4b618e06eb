// Memory that is given back returns its address space to the system at once: the stacks of
// small-stack threads once joined, and the buffers of PageAllocator once freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/page_allocator.h"
#include "core/sanitizers.h"
#include "core/small_stack_thread.h"

namespace veltra {
namespace {

constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

// Whether any mapping of the process holds address (from /proc/self/maps).
bool IsMapped(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    fields >> std::hex >> start >> dash >> end;
    if (address >= start && address < end) return true;
  }
  return false;
}

TEST(AddressSpace, SmallStackThreadsUnmapTheirStacksWhenJoined) {
  ASSERT_TRUE(IsMapped(reinterpret_cast<std::uintptr_t>(&kSanitized)));
  std::vector<std::uintptr_t> stacks(4);
  std::vector<SmallStackThread> threads;
  for (std::uintptr_t& stack : stacks) {
    threads.emplace_back([&stack] {
      int local = 0;
      stack = reinterpret_cast<std::uintptr_t>(&local);
    });
  }
  for (SmallStackThread& thread : threads) thread.join();
  for (const std::uintptr_t stack : stacks) {
    ASSERT_NE(stack, 0u);
    // The C library keeps the stacks it makes for later threads; these are gone.
    EXPECT_FALSE(IsMapped(stack)) << std::hex << stack;
  }
  // A thread that ends by being destroyed unmaps its stack too.
  std::uintptr_t stack = 0;
  {
    const SmallStackThread thread([&stack] {
      int local = 0;
      stack = reinterpret_cast<std::uintptr_t>(&local);
    });
  }
  EXPECT_FALSE(IsMapped(stack));
}

TEST(AddressSpace, PageAllocatorUnmapsWhatItFrees) {
  if (kSanitized) GTEST_SKIP() << "buffers come from the sanitizer's allocator, which checks them";
  std::uintptr_t large = 0;
  {
    std::vector<double, PageAllocator<double>> buffer(100000, 1.5, PageAllocator<double>(true));
    large = reinterpret_cast<std::uintptr_t>(buffer.data());
    EXPECT_EQ(large % 4096, 0u);  // a mapping of its own
    ASSERT_TRUE(IsMapped(large));
    EXPECT_EQ(buffer[99999], 1.5);
  }
  EXPECT_FALSE(IsMapped(large));
  // Small buffers come from the heap, which stays, and so do all of a default allocator.
  std::vector<char, PageAllocator<char>> small(100, 'x', PageAllocator<char>(true));
  EXPECT_TRUE(IsMapped(reinterpret_cast<std::uintptr_t>(small.data())));
  EXPECT_EQ(small[99], 'x');
  std::uintptr_t unmapped_kind = 0;
  {
    std::vector<double, PageAllocator<double>> buffer(100000, 2.5);
    unmapped_kind = reinterpret_cast<std::uintptr_t>(buffer.data());
    EXPECT_NE(unmapped_kind % 4096, 0u);  // from the heap, after its chunk header
  }
}

}  // namespace
}  // namespace veltra
