/*
 * Blocks SIGPIPE for a scope through the thread's signal mask, and clears up a pending one at the
 * end.
 */
#include "platform/broken_pipe_hold.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace veltra {
namespace {

sigset_t OnlyBrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

BrokenPipeHold::BrokenPipeHold() {
  const sigset_t pipe = OnlyBrokenPipe();
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &pipe, &before) != 0) return;
  blocked_here_ = sigismember(&before, SIGPIPE) == 0;
}

BrokenPipeHold::~BrokenPipeHold() {
  if (!blocked_here_) return;
  const sigset_t pipe = OnlyBrokenPipe();
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{0, 0};
    // The zero timeout takes the pending signal without waiting. Unblocking first would deliver it
    // instead.
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace veltra
