#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace veltra {
namespace {

TEST(ParallelFor, CallsTheWorkOnceForEveryIndex) {
  for (int threads : {1, 2, 7}) {
    for (std::size_t count : {0u, 1u, 5u, 1000u}) {
      std::vector<std::atomic<int>> calls(count);
      ParallelFor(threads, count, [&](std::size_t i) { calls[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << threads << " threads, index " << i << " of " << count;
      }
    }
  }
}

TEST(ParallelFor, ThreadCountsBelowOneRunOnTheCallingThread) {
  std::vector<int> order;
  ParallelFor(0, 4, [&](std::size_t i) { order.push_back(static_cast<int>(i)); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ParallelFor, RethrowsAnExceptionOfTheWork) {
  for (int threads : {1, 4}) {
    std::atomic<int> calls{0};
    EXPECT_THROW(ParallelFor(threads, 100,
                             [&](std::size_t i) {
                               calls.fetch_add(1);
                               if (i == 3) throw std::runtime_error("index 3");
                             }),
                 std::runtime_error);
    EXPECT_GE(calls.load(), 4);
    EXPECT_LE(calls.load(), 100);
  }
}

}  // namespace
}  // namespace veltra
