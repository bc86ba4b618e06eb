/*
 * Queues ranges under one mutex for a single worker thread, which takes them in order and has the
 * kernel populate each with the lock released. Finish waits until the queue is empty and no range
 * is in hand. Warm starts the worker and tests thread_ outside the mutex, so its calls must not
 * overlap.
 */
#include "core/page_warmer.h"

#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace veltra {
namespace {

constexpr std::uintptr_t kPageSize = 4096;

// Faults the whole pages of the range in, writable, without changing what they hold; false
// where the system cannot.
bool Populate(void* begin, std::size_t size) {
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it harmlessly
#endif
  // Rounds inwards to whole pages: 10000 bytes from address 5000 give 8192 to 12288, one page.
  const auto first =
      (reinterpret_cast<std::uintptr_t>(begin) + kPageSize - 1) / kPageSize * kPageSize;
  const auto end = (reinterpret_cast<std::uintptr_t>(begin) + size) / kPageSize * kPageSize;
  return first < end &&
         ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)begin;
  (void)size;
  return false;
#endif
}

}  // namespace

PageWarmer::~PageWarmer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void PageWarmer::Warm(void* begin, std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    if (unable_) return;
    ranges_.emplace_back(begin, size);
  }
  if (!thread_.joinable()) {
    try {
      thread_ = SmallStackThread([this] { Run(); });
    } catch (const std::system_error&) {
      const std::lock_guard lock(mutex_);
      unable_ = true;
      // With no thread to take them, ranges left here would keep Finish waiting for ever.
      ranges_.clear();
      idle_.notify_all();
      return;
    }
  }
  queued_.notify_one();
}

void PageWarmer::Finish() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return ranges_.empty() && !busy_; });
}

std::size_t PageWarmer::warmed() const {
  const std::lock_guard lock(mutex_);
  return warmed_;
}

void PageWarmer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !ranges_.empty(); });
    if (stopping_) return;
    const auto [begin, size] = ranges_.front();
    ranges_.pop_front();
    // Set before the lock is released: the queue may be empty while its last range is still being
    // populated, and Finish must not return then.
    busy_ = true;
    lock.unlock();
    const bool populated = Populate(begin, size);
    lock.lock();
    busy_ = false;
    if (populated) ++warmed_;
    if (ranges_.empty()) idle_.notify_all();
  }
}

}  // namespace veltra
