/*
 * Counts the calls that teams of several sizes make, over repeated rounds, on a team of one and
 * when the work throws.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace veltra {
namespace {

TEST(ThreadTeam, CallsTheWorkOnceForEveryIndexRoundAfterRound) {
  for (int threads : {1, 2, 7}) {
    ThreadTeam team(threads);
    EXPECT_GE(team.size(), 1);
    EXPECT_LE(team.size(), threads);
    // The same team takes all five rounds, among them an empty one and a drop from 1000 indices to
    // 3.
    for (std::size_t count : {0u, 1u, 5u, 1000u, 3u}) {
      std::vector<std::atomic<int>> calls(count);
      team.ForEach(count, [&](std::size_t i) { calls[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << threads << " threads, index " << i << " of " << count;
      }
    }
  }
}

TEST(ThreadTeam, TeamOfOneWorksInOrderOnTheCallingThread) {
  for (int threads : {1, 0, -2}) {
    ThreadTeam team(threads);
    EXPECT_EQ(team.size(), 1);
    // Needs no lock, as a team of one runs the work on the calling thread.
    std::vector<int> order;
    team.ForEach(4, [&](std::size_t i) { order.push_back(static_cast<int>(i)); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST(ThreadTeam, RethrowsAnExceptionOfTheWorkAndKeepsWorking) {
  for (int threads : {1, 4}) {
    ThreadTeam team(threads);
    std::atomic<int> calls{0};
    EXPECT_THROW(team.ForEach(100,
                              [&](std::size_t i) {
                                calls.fetch_add(1);
                                if (i == 3) throw std::runtime_error("index 3");
                              }),
                 std::runtime_error);
    // The floor of 4 fits indices handed out in ascending order, 0 to 3 by the throw; how many
    // later ones still run is left open.
    EXPECT_GE(calls.load(), 4);
    EXPECT_LE(calls.load(), 100);
    std::atomic<int> later{0};
    team.ForEach(50, [&](std::size_t) { later.fetch_add(1); });
    EXPECT_EQ(later.load(), 50);
  }
}

}  // namespace
}  // namespace veltra
