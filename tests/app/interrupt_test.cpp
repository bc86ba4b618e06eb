// Interrupted renders: the child process renders into an output under an InterruptGuard and is
// interrupted; the parent checks the status, the line printed and what is left on the disk.
#include "app/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/sanitizers.h"
#include "image/output.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::Listing;
const std::string kEarlierImage = "P6\n1 1\n255\nold";

// When the child raises its signal, and on which thread.
enum class Moment {
  kRendering,       // after the temporary file's registration
  kEarly,           // between the open and the registration, on the thread that opened
  kEarlyElsewhere,  // the same, on another thread, which the guard cannot block
};

// In the child: opens dir/pic.ppm under a guard, hands over half the rows, writes the temporary
// path to report_fd and raises the signal at the given moment. Returns only when something went
// wrong; the status tells what.
int RenderAndRaise(const std::string& dir, int signal_number, int report_fd, Moment moment) {
  // A fault's core dump would be one more file in dir.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  std::atomic<bool> opened{false};
  // Started before the guard, as the window's or a watch's threads are.
  std::thread elsewhere([&] {
    if (moment != Moment::kEarlyElsewhere) return;
    while (!opened.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::raise(signal_number);  // to this thread only
  });
  Console console = Console::Capturing();
  OutputState output;
  InterruptGuard guard;
  if (OpenOutput(output, testing::OutputRequest(kImagePpm, dir + "/pic", 4, 4), console) != 0) {
    return 90;
  }
  const std::string report = output.temp_path() + "\n";
  if (::write(report_fd, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
    return 94;
  if (moment == Moment::kEarly) ::raise(signal_number);
  opened = true;
  elsewhere.join();
  if (::access(output.temp_path().c_str(), F_OK) != 0) return 92;
  if (!guard.WatchTemporaryFile(output.temp_path())) return 91;
  std::uint8_t row[12] = {};
  WriteOutputRow(output, row, 0);
  WriteOutputRow(output, row, 1);
  ::raise(signal_number);
  return 93;
}

// Forks a child running RenderAndRaise with its standard output on one pipe and its report on
// another.
pid_t StartChild(const std::string& dir, int signal_number, int& output_fd, int& report_fd,
                 bool fill_pipe_first, Moment moment = Moment::kRendering) {
  int pipe_fds[2];
  int report_fds[2];
  if (::pipe(pipe_fds) != 0 || ::pipe(report_fds) != 0) return -1;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::close(report_fds[0]);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    if (fill_pipe_first) {
      // Make the handler's line block, as on a terminal that is not being read.
      ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
      const char chunk[4096] = {};
      while (::write(STDOUT_FILENO, chunk, sizeof chunk) > 0 || errno == EINTR) {
      }
      while (::write(STDOUT_FILENO, chunk, 1) > 0) {
      }
      ::fcntl(STDOUT_FILENO, F_SETFL, 0);
    }
    ::_exit(RenderAndRaise(dir, signal_number, report_fds[1], moment));
  }
  ::close(pipe_fds[1]);
  ::close(report_fds[1]);
  output_fd = pipe_fds[0];
  report_fd = report_fds[0];
  return child;
}

// Reads until the end of the pipe, or up to the first newline when until_newline.
std::string ReadPipe(int fd, bool until_newline) {
  std::string text;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (!(until_newline && text.find('\n') != std::string::npos) &&
         ::poll(&ready, 1, 10000) == 1) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Waits at most ten seconds for the child; kills it after that. Returns waitpid's status, or -1
// when the child had to be killed.
int WaitBoundedStatus(pid_t child) {
  for (int waited = 0; waited < 10000; ++waited) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

// The exit status, or -1 when the child did not exit by itself.
int WaitBounded(pid_t child) {
  const int status = WaitBoundedStatus(child);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Interrupt, SignalRemovesTheTemporaryFileAndKeepsTheEarlierImage) {
  struct Case {
    int signal_number;
    Moment moment;  // before the temporary file is registered, the signal waits for it
    int status;
    const char* line;
  };
  const auto line = [](const std::string& name) {
    return "\n Render interrupted (" + name + "), no image written.\n";
  };
  const std::string hangup = line("SIGHUP");
  const std::string quit = line("SIGQUIT");
  const std::string user = line("SIGUSR1");
  const std::string cpu = line("SIGXCPU");
  const std::string real_time = line("SIGRTMIN+2");
  for (const Case& c :
       {Case{SIGINT, Moment::kRendering, kExitInterrupted, kInterruptedText},
        Case{SIGTERM, Moment::kRendering, kExitTerminated, kTerminatedText},
        Case{SIGINT, Moment::kEarly, kExitInterrupted, kInterruptedText},
        Case{SIGTERM, Moment::kEarlyElsewhere, kExitTerminated, kTerminatedText},
        Case{SIGHUP, Moment::kRendering, 129, hangup.c_str()},
        Case{SIGQUIT, Moment::kEarly, 131, quit.c_str()},
        Case{SIGQUIT, Moment::kEarlyElsewhere, 131, quit.c_str()},
        Case{SIGUSR1, Moment::kRendering, 138, user.c_str()},
        Case{SIGXCPU, Moment::kRendering, 152, cpu.c_str()},
        // Its standard output is gone: the line goes to standard error.
        Case{SIGPIPE, Moment::kRendering, 141, ""},
        Case{SIGRTMIN + 2, Moment::kRendering, 128 + SIGRTMIN + 2, real_time.c_str()}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.signal_number << " at moment " << static_cast<int>(c.moment));
    testing::TempDir dir;
    dir.Write("pic.ppm", kEarlierImage);
    int output_fd = -1;
    int report_fd = -1;
    const pid_t child =
        StartChild(dir.path(), c.signal_number, output_fd, report_fd, false, c.moment);
    ASSERT_GT(child, 0);
    const std::string printed = ReadPipe(output_fd, false);
    const std::string temp_path = ReadPipe(report_fd, false);
    ::close(output_fd);
    ::close(report_fd);
    EXPECT_EQ(std::filesystem::path(temp_path).parent_path(), dir.path());
    EXPECT_EQ(WaitBounded(child), c.status);
    EXPECT_EQ(printed, c.line);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pic.ppm"});
    EXPECT_EQ(dir.Read("pic.ppm"), kEarlierImage);
  }
}

// A fault during the render removes the temporary file and still ends the program by the
// signal, printing nothing, as it would without the guard (a core dump, where allowed).
TEST(Interrupt, FaultRemovesTheTemporaryFileAndStillEndsByTheSignal) {
  const std::vector<int> faults = RenderFaultSignals();
  EXPECT_EQ(faults.size(), 7u);
  for (const int signal_number : faults) {
    SCOPED_TRACE(::testing::Message() << "signal " << signal_number);
    testing::TempDir dir;
    dir.Write("pic.ppm", kEarlierImage);
    int output_fd = -1;
    int report_fd = -1;
    const pid_t child = StartChild(dir.path(), signal_number, output_fd, report_fd, false);
    ASSERT_GT(child, 0);
    const std::string printed = ReadPipe(output_fd, false);
    const std::string temp_path = ReadPipe(report_fd, false);
    ::close(output_fd);
    ::close(report_fd);
    EXPECT_EQ(std::filesystem::path(temp_path).parent_path(), dir.path());
    const int status = WaitBoundedStatus(child);
    ASSERT_NE(status, -1);
    // AddressSanitizer reports these itself, and ends with a status of its own.
    const bool reported = kAddressSanitizer && (signal_number == SIGSEGV ||
                                                signal_number == SIGBUS || signal_number == SIGFPE);
    if (reported) {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      EXPECT_EQ(printed, "");
    }
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pic.ppm"});
    EXPECT_EQ(dir.Read("pic.ppm"), kEarlierImage);
  }
  // The actions before the guard (the sanitizers' own, or the defaults) come back after it.
  struct sigaction before {};
  ::sigaction(SIGBUS, nullptr, &before);
  {
    InterruptGuard guard;
    for (const int signal_number : faults) {
      struct sigaction during {};
      ::sigaction(signal_number, nullptr, &during);
      EXPECT_TRUE((during.sa_flags & SA_SIGINFO) != 0) << signal_number;
    }
  }
  struct sigaction after {};
  ::sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The first SIGINT removes the file and then blocks printing its line; the second ends it.
TEST(Interrupt, SecondSignalEndsAtOnce) {
  testing::TempDir dir;
  int output_fd = -1;
  int report_fd = -1;
  const pid_t child = StartChild(dir.path(), SIGINT, output_fd, report_fd, true);
  ASSERT_GT(child, 0);
  std::string temp_path = ReadPipe(report_fd, true);
  ::close(report_fd);
  ASSERT_FALSE(temp_path.empty());
  temp_path.pop_back();
  bool temporary_gone = false;
  for (int waited = 0; waited < 10000 && !temporary_gone; ++waited) {
    temporary_gone = !std::filesystem::exists(temp_path);
    if (!temporary_gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(temporary_gone);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the first signal's line should be blocked";
  ::kill(child, SIGINT);
  EXPECT_EQ(WaitBounded(child), kExitInterrupted);
  ::close(output_fd);
}

// Every signal that would end the program is handled, and none that the program raises on
// itself when it goes wrong.
TEST(Interrupt, EveryEndingSignalThatCanBeCaughtIsHandled) {
  const std::vector<int> handled = RenderEndingSignals();
  const auto has = [&](int signal_number) {
    return std::find(handled.begin(), handled.end(), signal_number) != handled.end();
  };
  for (const int signal_number :
       {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF,
        SIGVTALRM, SIGXCPU, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    EXPECT_TRUE(has(signal_number)) << signal_number;
  }
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS,
                                  SIGXFSZ, SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGWINCH}) {
    EXPECT_FALSE(has(signal_number)) << signal_number;
  }
  EXPECT_EQ(InterruptedText(SIGINT), kInterruptedText);
  EXPECT_EQ(InterruptedText(SIGTERM), kTerminatedText);
  EXPECT_EQ(InterruptedText(SIGRTMAX), "\n Render interrupted (SIGRTMIN+" +
                                           std::to_string(SIGRTMAX - SIGRTMIN) +
                                           "), no image written.\n");
  {
    InterruptGuard guard;
    for (const int signal_number : handled) {
      struct sigaction during {};
      ::sigaction(signal_number, nullptr, &during);
      EXPECT_NE(during.sa_handler, SIG_DFL) << signal_number;
    }
  }
  struct sigaction after {};
  ::sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

// A discarded temporary file goes at once; the guard then watches none, and a signal still ends
// the run with its line and status (a file made again at that path is no longer the guard's).
TEST(Interrupt, DiscardedTemporaryFileGoesAndASignalStillEndsTheRun) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/.veltra-temporary";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    InterruptGuard guard;
    dir.Write(".veltra-temporary", "rows");
    if (!guard.WatchTemporaryFile(path)) ::_exit(90);
    DiscardTemporaryFile();
    if (std::filesystem::exists(path)) ::_exit(91);
    DiscardTemporaryFile();
    dir.Write(".veltra-temporary", "someone else's");
    ::raise(SIGINT);
    ::_exit(92);
  }
  ::close(pipe_fds[1]);
  const std::string printed = ReadPipe(pipe_fds[0], false);
  ::close(pipe_fds[0]);
  EXPECT_EQ(WaitBounded(child), kExitInterrupted);
  EXPECT_EQ(printed, kInterruptedText);
  EXPECT_EQ(dir.Read(".veltra-temporary"), "someone else's");
}

TEST(Interrupt, GuardRestoresTheHandlersAndDoesNotNest) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &before), 0);
  struct sigaction size_default {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &size_default), 0);
  ASSERT_EQ(size_default.sa_handler, SIG_DFL);
  {
    InterruptGuard guard;
    EXPECT_TRUE(guard.active());
    struct sigaction during {};
    ::sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_IGN);
    // A file size limit must fail the write, not end the program.
    ::sigaction(SIGXFSZ, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    InterruptGuard inner;
    EXPECT_FALSE(inner.active());
    EXPECT_FALSE(inner.WatchTemporaryFile("x"));
    EXPECT_TRUE(guard.WatchTemporaryFile(std::string(100, 'p')));
    EXPECT_FALSE(guard.WatchTemporaryFile(std::string(kInterruptPathCapacity, 'p')));
  }
  struct sigaction after {};
  ::sigaction(SIGTERM, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  ::sigaction(SIGXFSZ, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  InterruptGuard again;
  EXPECT_TRUE(again.active());
}

}  // namespace
}  // namespace veltra
