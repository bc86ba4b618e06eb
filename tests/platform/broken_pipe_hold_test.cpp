#include "platform/broken_pipe_hold.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace veltra {
namespace {

bool BrokenPipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

bool BrokenPipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// Writes a byte to a socket whose peer has closed; returns errno (0 if the write succeeded).
// Outside a hold this ends the test program with SIGPIPE.
int WriteToClosedPeer() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
  close(ends[1]);
  const char byte = 'x';
  const int error = write(ends[0], &byte, 1) < 0 ? errno : 0;
  close(ends[0]);
  return error;
}

TEST(BrokenPipeHold, AWriteToAGonePeerFailsAndLeavesNoSignalBehind) {
  ASSERT_FALSE(BrokenPipeBlocked());
  {
    const BrokenPipeHold hold;
    EXPECT_TRUE(BrokenPipeBlocked());
    EXPECT_EQ(WriteToClosedPeer(), EPIPE);
    EXPECT_TRUE(BrokenPipePending());
  }
  EXPECT_FALSE(BrokenPipeBlocked());
  EXPECT_FALSE(BrokenPipePending());
}

TEST(BrokenPipeHold, OnlyTheOutermostHoldReleases) {
  {
    const BrokenPipeHold outer;
    {
      const BrokenPipeHold inner;
      EXPECT_EQ(WriteToClosedPeer(), EPIPE);
    }
    EXPECT_TRUE(BrokenPipeBlocked());
    EXPECT_EQ(WriteToClosedPeer(), EPIPE);
  }
  EXPECT_FALSE(BrokenPipeBlocked());
  EXPECT_FALSE(BrokenPipePending());
}

// A thread that blocked SIGPIPE itself keeps its mask and its pending signal.
TEST(BrokenPipeHold, LeavesABlockThatWasThereAlone) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe, nullptr), 0);
  {
    const BrokenPipeHold hold;
    EXPECT_EQ(WriteToClosedPeer(), EPIPE);
  }
  EXPECT_TRUE(BrokenPipeBlocked());
  EXPECT_TRUE(BrokenPipePending());
  const timespec now{0, 0};
  EXPECT_EQ(sigtimedwait(&pipe, nullptr, &now), SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace
}  // namespace veltra
