// Running independent pieces of work on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/small_stack_thread.h"

namespace veltra {

// A calling thread and the helper threads it keeps for a while, so that work can be shared
// out many times for the cost of starting the helpers once (starting a thread costs far more
// than waking one).
class ThreadTeam {
 public:
  // A team of threads threads in all, the creating one included; fewer when helpers cannot
  // be started. One thread, or fewer, makes a team of the caller alone.
  explicit ThreadTeam(int threads) {
    const std::size_t helpers = static_cast<std::size_t>(std::max(threads, 1) - 1);
    try {
      helpers_.reserve(helpers);
      for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }

  ~ThreadTeam() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (SmallStackThread& helper : helpers_) helper.join();
  }

  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  int size() const { return static_cast<int>(helpers_.size()) + 1; }

  // Calls work(i) once for every i in [0, count), each thread of the team taking the next index
  // when it finishes one. The calls must be independent. The first exception thrown by a call
  // is rethrown here once every thread has stopped; the indices nobody had taken by then are
  // skipped. Not to be called from within work.
  template <class Work>
  void ForEach(std::size_t count, const Work& work) {
    if (helpers_.empty() || count <= 1) {
      for (std::size_t i = 0; i < count; ++i) work(i);
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      work_ = &work;
      call_ = [](const void* erased, std::size_t i) { (*static_cast<const Work*>(erased))(i); };
      count_ = count;
      next_.store(0);
      failed_.store(false);
      failure_ = nullptr;
      busy_ = helpers_.size();
      ++round_;
    }
    wake_.notify_all();
    TakeWork();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void TakeWork() {
    try {
      for (std::size_t i = next_.fetch_add(1); i < count_ && !failed_.load();
           i = next_.fetch_add(1))
        call_(work_, i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      failed_.store(true);
    }
  }

  void Help() {
    std::uint64_t seen = 0;
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) return;
        seen = round_;
      }
      TakeWork();
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a new round of work, or the end
  std::condition_variable done_;  // every helper has finished the round
  std::uint64_t round_ = 0;
  std::size_t busy_ = 0;  // helpers still in the round
  bool stopping_ = false;
  const void* work_ = nullptr;
  void (*call_)(const void*, std::size_t) = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;
  // The work shared out needs little stack (the builds keep their trees on explicit stacks).
  std::vector<SmallStackThread> helpers_;  // last, so that the helpers start once the rest is ready
};

}  // namespace veltra
