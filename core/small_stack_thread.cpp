#include "core/small_stack_thread.h"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace veltra {
namespace {

void* RunWork(void* argument) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  try {
    (*work)();
  } catch (...) {
    std::terminate();  // as an exception leaving a std::thread does
  }
  return nullptr;
}

}  // namespace

SmallStackThread::SmallStackThread(std::function<void()> work, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_attr_init");
  }
  ::pthread_attr_setstacksize(&attributes, stack_bytes);
  auto* argument = new std::function<void()>(std::move(work));
  const int error = ::pthread_create(&id_, &attributes, RunWork, argument);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete argument;
    throw std::system_error(error, std::generic_category(), "pthread_create");
  }
  joinable_ = true;
}

SmallStackThread::~SmallStackThread() {
  join();
}

SmallStackThread::SmallStackThread(SmallStackThread&& other) noexcept
    : id_(other.id_), joinable_(std::exchange(other.joinable_, false)) {}

SmallStackThread& SmallStackThread::operator=(SmallStackThread&& other) noexcept {
  if (this != &other) {
    join();
    id_ = other.id_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

void SmallStackThread::join() {
  if (!joinable_) return;
  ::pthread_join(id_, nullptr);
  joinable_ = false;
}

}  // namespace veltra
