/*
 * Keeps one entry per lending rank and two totals: Lend raises both, TakeBack lowers only the
 * threads still lent.
 */
#include "app/core_loan.h"

#include <algorithm>

namespace veltra {

void CoreLoan::Lend(int rank, int threads) {
  const bool known = std::any_of(lenders_.begin(), lenders_.end(),
                                 [rank](const Lender& lender) { return lender.rank == rank; });
  if (known || threads <= 0) return;
  lenders_.push_back(Lender{rank, threads, false});
  lent_ += threads;
  left_ += threads;
}

void CoreLoan::TakeBack(int rank) {
  for (Lender& lender : lenders_) {
    if (lender.rank != rank || lender.taken_back) continue;
    // The entry stays, marked, so a repeated call subtracts nothing.
    lender.taken_back = true;
    left_ -= lender.threads;
  }
}

}  // namespace veltra
