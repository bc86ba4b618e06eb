// A thread with a small stack, for helpers that do shallow work (lexing ahead, faulting pages
// in). Every thread's stack takes its whole size of address space from the start (8 MB by
// default), so that under an address-space limit (ulimit -v) seven such helpers would cost a
// load 56 MB that a run on one thread keeps for its data. The stack is mapped here and unmapped
// once the thread is joined: the C library would keep a stack it made for a later thread, so
// that a load giving its helpers up under such a limit would not get the address space back.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

#include "core/sanitizers.h"

namespace veltra {

class SmallStackThread {
 public:
  // The sanitizers' frames are larger.
  static constexpr std::size_t kStackBytes =
      kAddressSanitizer || kThreadSanitizer ? std::size_t{4} << 20 : std::size_t{512} << 10;

  SmallStackThread() = default;
  // Starts work on a new thread; throws std::system_error when the system gives none (no
  // thread, or no memory for its stack).
  explicit SmallStackThread(std::function<void()> work, std::size_t stack_bytes = kStackBytes);
  // Joins a thread not joined yet, and unmaps its stack.
  ~SmallStackThread();
  SmallStackThread(SmallStackThread&& other) noexcept;
  SmallStackThread& operator=(SmallStackThread&& other) noexcept;
  SmallStackThread(const SmallStackThread&) = delete;
  SmallStackThread& operator=(const SmallStackThread&) = delete;

  bool joinable() const { return joinable_; }
  void join();

 private:
  pthread_t id_{};
  bool joinable_ = false;
  void* mapping_ = nullptr;  // the stack and the guard page below it
  std::size_t mapping_bytes_ = 0;
};

}  // namespace veltra
