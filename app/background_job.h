// Work the window application runs off the window's thread (a load, a render), so that the window
// keeps answering while it runs. The job tells the window system it is under way, and when the
// work returns it posts its message to the window with the work's result; the window's thread
// then calls Finish, which joins the thread and throws again what the work threw.
#pragma once

#include <exception>
#include <functional>
#include <thread>

#include "platform/window_system.h"

namespace veltra {

class BackgroundJob {
 public:
  BackgroundJob() = default;
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Starts work on a thread of its own; done_message reaches window with the result as its first
  // parameter once work has returned or thrown. A job runs one work at a time.
  void Start(WindowSystem& system, Window* window, unsigned done_message,
             std::function<int()> work);
  bool running() const { return thread_.joinable(); }
  // After the done message: joins the thread, and throws again anything the work threw.
  void Finish();

 private:
  void Launch(WindowSystem& system, Window* window, unsigned done_message,
              std::function<int()> work);

  std::thread thread_;
  std::exception_ptr failure_;
};

}  // namespace veltra
