// Running independent pieces of work on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace veltra {

// Calls work(i) once for every i in [0, count), on up to threads threads, the calling one
// included; each thread takes the next index when it finishes one. The calls must be independent.
// The first exception thrown by a call is rethrown here once every thread has ended; the indices
// nobody had taken by then are skipped. A thread that cannot be started leaves its share to the
// others.
template <class Work>
void ParallelFor(int threads, std::size_t count, const Work& work) {
  const std::size_t helpers_wanted =
      std::min(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
  if (helpers_wanted == 0) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto take_work = [&] {
    try {
      for (std::size_t i = next.fetch_add(1); i < count && !failed.load(); i = next.fetch_add(1)) work(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      failed.store(true);
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(helpers_wanted);
    for (std::size_t i = 0; i < helpers_wanted; ++i) helpers.emplace_back(take_work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  take_work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace veltra
