// Faulting memory in ahead of its first use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "core/small_stack_thread.h"

namespace veltra {

// Faults memory in on a thread of its own, so that the thread that fills it later finds its
// pages ready instead of stopping for the kernel at each one (and, in a virtual machine, for
// the host). Only the kernel touches the memory: it is populated, never written, so its owner
// may use it at any time, whether warmed yet or not.
class PageWarmer {
 public:
  PageWarmer() = default;
  // Waits for the range being warmed; ranges still queued are dropped.
  ~PageWarmer();
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

  // Queues size bytes from begin, which must stay allocated until they are warmed or the warmer
  // is gone. The thread starts on the first call; where it cannot be started, or the system
  // cannot populate memory, nothing happens.
  void Warm(void* begin, std::size_t size);

  // Waits until every range queued so far has been dealt with.
  void Finish();
  // Ranges the system has populated so far.
  std::size_t warmed() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable idle_;  // the queue is empty and no range is being warmed
  std::deque<std::pair<void*, std::size_t>> ranges_;
  std::size_t warmed_ = 0;
  bool busy_ = false;  // a range is being warmed
  bool stopping_ = false;
  bool unable_ = false;  // no thread could be started
  SmallStackThread thread_;
};

}  // namespace veltra
