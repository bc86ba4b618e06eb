#include "app/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/fatal.h"

namespace veltra {
namespace {

// The handler's state. A signal handler can reach nothing else; it reads the path only after
// taking the state over with one atomic exchange, and the guard writes the path only while
// the state says there is none, so the two never touch the buffer at the same time.
enum HandlerState : int { kIdle, kArmed, kArmedWithPath, kHandling };
std::atomic<int> g_state{kIdle};
char g_temp_path[kInterruptPathCapacity];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void WriteText(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Only async-signal-safe calls: unlink, write, _exit.
void OnInterrupt(int signal_number) {
  const int status = signal_number == SIGTERM ? kExitTerminated : kExitInterrupted;
  const int previous = g_state.exchange(kHandling);
  if (previous == kHandling) ::_exit(status);
  if (previous == kArmedWithPath) ::unlink(g_temp_path);
  WriteText(signal_number == SIGTERM ? kTerminatedText : kInterruptedText);
  ::_exit(status);
}

void Install(int signal_number, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, old);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  int expected = kIdle;
  if (!g_state.compare_exchange_strong(expected, kArmed)) return;
  active_ = true;
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  holding_ = ::pthread_sigmask(SIG_BLOCK, &held, &old_mask_) == 0;
  // SA_NODEFER lets a second signal reach the handler while the first is still in it.
  Install(SIGINT, OnInterrupt, SA_NODEFER, &old_interrupt_);
  Install(SIGTERM, OnInterrupt, SA_NODEFER, &old_terminate_);
  Install(SIGXFSZ, SIG_IGN, 0, &old_file_size_);
}

InterruptGuard::InterruptGuard(const std::string& temporary_path) : InterruptGuard() {
  WatchTemporaryFile(temporary_path);
}

InterruptGuard::~InterruptGuard() {
  if (!active_) return;
  ReleaseSignals();  // a signal held until now still reaches the handler
  ::sigaction(SIGINT, &old_interrupt_, nullptr);
  ::sigaction(SIGTERM, &old_terminate_, nullptr);
  ::sigaction(SIGXFSZ, &old_file_size_, nullptr);
  int expected = g_state.load();
  while (expected != kHandling && !g_state.compare_exchange_weak(expected, kIdle)) {
  }
}

void InterruptGuard::ReleaseSignals() {
  if (!holding_) return;
  holding_ = false;
  ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

bool InterruptGuard::WatchTemporaryFile(const std::string& path) {
  if (!active_) return false;
  bool watched = false;
  int expected = kArmedWithPath;
  if (g_state.compare_exchange_strong(expected, kArmed) || expected == kArmed) {
    if (path.empty()) {
      watched = true;
    } else if (path.size() < kInterruptPathCapacity) {
      std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
      expected = kArmed;
      watched = g_state.compare_exchange_strong(expected, kArmedWithPath);
    }
  }
  ReleaseSignals();
  return watched;
}

}  // namespace veltra
