#include "core/heap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/sanitizers.h"

namespace veltra {
namespace {

// How many whole pages between begin and end are resident.
std::size_t ResidentPages(std::uintptr_t begin, std::uintptr_t end) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  begin = (begin + page - 1) / page * page;
  end = end / page * page;
  if (end <= begin) return 0;
  std::vector<unsigned char> resident((end - begin) / page);
  if (::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return 0;
  std::size_t count = 0;
  for (unsigned char flags : resident) count += flags & 1u;
  return count;
}

TEST(ReturnFreedHeapPages, FreedHeapBlocksLeaveMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps freed memory itself";
  // Blocks below the size the allocator maps on their own, each followed by a small one that
  // stays, so that freeing them leaves holes inside the heap rather than at its end.
  constexpr std::size_t kBlocks = 64;
  constexpr std::size_t kBlockBytes = 96 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::unique_ptr<char[]>> kept;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> freed;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.emplace_back(new char[kBlockBytes]);
    std::memset(blocks.back().get(), 1, kBlockBytes);
    const auto begin = reinterpret_cast<std::uintptr_t>(blocks.back().get());
    // The allocator's own bookkeeping lies at the ends of a free block: look inside it.
    freed.emplace_back(begin + 4096, begin + kBlockBytes - 4096);
    kept.emplace_back(new char[64]);
  }
  blocks.clear();
  std::size_t before = 0;
  for (const auto& [begin, end] : freed) before += ResidentPages(begin, end);
  if (before == 0) GTEST_SKIP() << "this allocator gave the pages back itself";
  ReturnFreedHeapPages();
  std::size_t after = 0;
  for (const auto& [begin, end] : freed) after += ResidentPages(begin, end);
  EXPECT_LT(after, before / 10) << before << " pages resident before, " << after << " after";
}

}  // namespace
}  // namespace veltra
