// The progress bar: its scale, which rows print a mark, and the mark reaching the terminal at once.
#include "app/progress.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace veltra {
namespace {

const std::string kShortScale = "\n 0%" + std::string(54, '-') + "100%\n ";
const std::string kLongScale = "\n 0%" + std::string(60, '-') + "100%\n ";

struct ProgressCase {
  int height;
  const std::string& scale;
  int step;   // rows between marks
  int marks;  // marks in the whole bar
};

TEST(Progress, ScaleAndMarksForEachHeight) {
  const ProgressCase cases[] = {
      {240, kShortScale, 24, 10},
      {245, kLongScale, 24, 11},
      {19, kLongScale, 1, 19},
      {7, kLongScale, 1, 7},  // below 10 rows the step would be 0
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.height);
    Console console = Console::Capturing();
    PrintProgressHeader(console, c.height);
    EXPECT_EQ(console.output(), c.scale);
    std::vector<int> marked;
    std::size_t before = console.output().size();
    for (int y = 0; y < c.height; ++y) {
      PrintProgressMark(console, c.height, y);
      const std::string added = console.output().substr(before);
      before = console.output().size();
      if (added.empty()) continue;
      EXPECT_EQ(added, kProgressMark) << "row " << y;
      marked.push_back(y);
    }
    std::vector<int> expected;
    for (int mark = 0; mark < c.marks; ++mark) expected.push_back(mark * c.step);
    EXPECT_EQ(marked, expected);
  }
}

TEST(Progress, MarkIsSixMediumShadesInUtf8) {
  std::string six;
  for (int i = 0; i < 6; ++i) six += "\xE2\x96\x92";
  EXPECT_EQ(std::string(kProgressMark), six);
}

// A child prints one mark and then waits for the parent, which must already see the mark: it
// was flushed, not left in the buffer until the program ends.
TEST(Progress, MarkIsFlushedAtOnce) {
  int output_pipe[2];
  int release_pipe[2];
  ASSERT_EQ(::pipe(output_pipe), 0);
  ASSERT_EQ(::pipe(release_pipe), 0);
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output_pipe[1], STDOUT_FILENO);
    ::close(output_pipe[0]);
    ::close(release_pipe[1]);
    Console console;
    PrintProgressMark(console, 240, 48);
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(release_pipe[0], &byte, 1);
    ::_exit(0);
  }
  ::close(output_pipe[1]);
  ::close(release_pipe[0]);
  std::string received;
  pollfd ready{output_pipe[0], POLLIN, 0};
  while (received.size() < 18 && ::poll(&ready, 1, 10000) == 1) {
    char buffer[64];
    const ssize_t got = ::read(output_pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(release_pipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(output_pipe[0]);
  EXPECT_EQ(received, kProgressMark);
}

}  // namespace
}  // namespace veltra
