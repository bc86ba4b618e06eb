#include "app/core_loan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltra {
namespace {

// Which lent threads may render, after each step of a loan of ranks 1 (3 threads), 2 (2) and
// 4 (1): the threads still lent are always the first ones, whichever rank takes its own back.
TEST(CoreLoan, TheThreadsStillLentAreTheFirstOnes) {
  CoreLoan loan;
  loan.Lend(1, 3);
  loan.Lend(2, 2);
  loan.Lend(4, 1);
  loan.Lend(2, 5);  // lent already
  loan.Lend(5, 0);  // nothing to lend
  ASSERT_EQ(loan.threads(), 6);
  struct Step {
    int taken_back;
    int left;
  };
  const std::vector<Step> steps = {
      {2, 4},  // from the middle
      {3, 4},  // never lent
      {2, 4},  // taken back already
      {1, 1}, {4, 0},
  };
  for (const Step& step : steps) {
    loan.TakeBack(step.taken_back);
    SCOPED_TRACE("after rank " + std::to_string(step.taken_back));
    EXPECT_EQ(loan.threads_left(), step.left);
    for (int lent = -1; lent <= loan.threads(); ++lent) {
      EXPECT_EQ(loan.MayRender(lent), lent >= 0 && lent < step.left) << "thread " << lent;
    }
  }
  EXPECT_EQ(loan.threads(), 6);
}

TEST(CoreLoan, NothingLentRendersNothing) {
  const CoreLoan loan;
  EXPECT_EQ(loan.threads(), 0);
  EXPECT_FALSE(loan.MayRender(0));
}

}  // namespace
}  // namespace veltra
