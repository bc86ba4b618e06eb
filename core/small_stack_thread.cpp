/*
 * Runs a function on a pthread whose stack is mapped here. The constructor maps the stack, passes
 * the function to the new thread on the heap, and gives the mapping back when pthread reports an
 * error. Moving hands over thread and mapping together and leaves the source empty, so that its
 * destructor does nothing.
 */
#include "core/small_stack_thread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace veltra {
namespace {

void* RunWork(void* argument) {
  // Owns the function from here on and destroys it on this thread.
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  try {
    (*work)();
  } catch (...) {
    std::terminate();  // as an exception leaving a std::thread does
  }
  return nullptr;
}

std::size_t PageBytes() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

SmallStackThread::SmallStackThread(std::function<void()> work, std::size_t stack_bytes) {
  const std::size_t page = PageBytes();
  // Rounds up to whole pages: with pages of 4096 bytes, 5000 become 8192, and 12288 with the guard
  // page.
  const std::size_t stack = (stack_bytes + page - 1) / page * page;
  // The lowest page stays inaccessible, so that a stack overflow faults as it would on a stack
  // the C library made.
  mapping_bytes_ = stack + page;
  void* mapping = ::mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) {
    throw std::system_error(EAGAIN, std::generic_category(), "mmap of a thread stack");
  }
  mapping_ = mapping;
  ::mprotect(mapping_, page, PROT_NONE);
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    // The call takes the lowest address of the stack, which starts just above the guard page.
    error = ::pthread_attr_setstack(&attributes, static_cast<char*>(mapping_) + page, stack);
    if (error == 0) {
      auto* argument = new std::function<void()>(std::move(work));
      error = ::pthread_create(&id_, &attributes, RunWork, argument);
      // RunWork never started, so the function is still owned here.
      if (error != 0) delete argument;
    }
    ::pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    ::munmap(mapping_, mapping_bytes_);
    mapping_ = nullptr;
    throw std::system_error(error, std::generic_category(), "pthread_create");
  }
  joinable_ = true;
}

SmallStackThread::~SmallStackThread() {
  join();
}

SmallStackThread::SmallStackThread(SmallStackThread&& other) noexcept
    : id_(other.id_),
      joinable_(std::exchange(other.joinable_, false)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_bytes_(std::exchange(other.mapping_bytes_, 0)) {}

SmallStackThread& SmallStackThread::operator=(SmallStackThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far must end first, or its stack would stay mapped with nothing pointing
    // to it.
    join();
    id_ = other.id_;
    joinable_ = std::exchange(other.joinable_, false);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_bytes_ = std::exchange(other.mapping_bytes_, 0);
  }
  return *this;
}

void SmallStackThread::join() {
  if (joinable_) {
    ::pthread_join(id_, nullptr);
    joinable_ = false;
  }
  // Comes after the join, as the thread runs on this memory until it ends.
  if (mapping_ != nullptr) {
    ::munmap(mapping_, mapping_bytes_);
    mapping_ = nullptr;
  }
}

}  // namespace veltra
