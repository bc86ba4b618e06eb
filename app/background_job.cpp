/*
 * Runs one callable at a time on a worker thread and carries what it throws over to the caller of
 * Finish. BeginBackgroundWork is matched by EndBackgroundWork on the worker, or in Start when the
 * launch throws.
 */
#include "app/background_job.h"

#include <utility>

namespace veltra {

BackgroundJob::~BackgroundJob() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundJob::Start(WindowSystem& system, Window* window, unsigned done_message,
                          std::function<int()> work) {
  // Joins any earlier work first, and may throw its failure before BeginBackgroundWork is called.
  Finish();
  system.BeginBackgroundWork();
  try {
    Launch(system, window, done_message, std::move(work));
  } catch (...) {
    system.EndBackgroundWork();
    throw;
  }
}

void BackgroundJob::Launch(WindowSystem& system, Window* window, unsigned done_message,
                           std::function<int()> work) {
  thread_ = std::thread([this, &system, window, done_message, work = std::move(work)] {
    int result = 0;
    try {
      result = work();
    } catch (...) {
      failure_ = std::current_exception();
    }
    system.PostMessageW(window, done_message, static_cast<WPARAM>(result), 0);
    system.EndBackgroundWork();
  });
}

void BackgroundJob::Finish() {
  if (thread_.joinable()) thread_.join();
  // failure_ is emptied before the throw, so a second Finish does not repeat it.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace veltra
