#include "app/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltra {
namespace {

// In a child without standard output and error: afterwards both are open, and a file opened
// next gets a number of its own.
TEST(StandardStreams, MissingOnesAreOpenedOnDevNull) {
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    OpenMissingStandardStreams();
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1 || ::fcntl(STDERR_FILENO, F_GETFD) == -1) _exit(1);
    const int next = ::open("/dev/null", O_RDONLY);
    _exit(next > STDERR_FILENO ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace veltra
