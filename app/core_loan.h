// The cores that the other ranks on rank 0's machine were given and do not use yet. While such a
// rank waits for the scene, takes it and builds its index, rank 0 renders on one extra thread for
// each of its cores; once the rank starts rendering, the lent threads beyond the cores still lent
// stop after their current band, so that the machine never runs more render threads than the
// ranks were given.
#pragma once

#include <vector>

namespace veltra {

class CoreLoan {
 public:
  // Lends the threads of a rank that has not started rendering. Each rank is lent once.
  void Lend(int rank, int threads);
  // The rank has started rendering: its threads are taken back. Any later call for it, or for a
  // rank never lent, changes nothing.
  void TakeBack(int rank);

  // Every thread lent, taken back or not.
  int threads() const { return lent_; }
  // The threads still lent.
  int threads_left() const { return left_; }
  // Whether lent thread number lent (0 to threads() - 1) may render another band: the threads
  // still lent are the first threads_left() of them.
  bool MayRender(int lent) const { return lent >= 0 && lent < left_; }

 private:
  struct Lender {
    int rank;
    int threads;
    bool taken_back;
  };
  std::vector<Lender> lenders_;
  int lent_ = 0;
  int left_ = 0;
};

}  // namespace veltra
