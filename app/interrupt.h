// Interrupted renders. While an InterruptGuard lives, any signal that would end the program
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, ..., the real-time signals)
// removes the output's temporary file (an earlier image of the name is never touched, since the
// temporary file is renamed over it only when complete), prints
// " Render interrupted (SIGNAME), no image written." and ends the program with status 128 + the
// signal's number: 130 for SIGINT, 143 for SIGTERM. The line goes to standard output, or to
// standard error for SIGPIPE, whose standard output is gone. The handler does that itself, so a
// render stops at once without the samplers looking at anything; a further signal arriving
// while the first is handled (standard output blocked, say), on any thread, removes the file
// too if it is still there, and ends the program at once.
//
// The guard also ignores SIGXFSZ, so that a file size limit makes the image write fail and be
// reported instead of killing the program.
//
// The faults a program raises on itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS,
// SIGTRAP) remove the temporary file too, and then act as they would have without the guard
// (the program dies by the signal, with its status and any core dump, or a sanitizer reports).
//
// From its creation to the first WatchTemporaryFile call the guard holds the signals back
// (blocked in the creating thread, delivered at that call; one taken meanwhile by any other
// thread of the process is kept and raised again then), so that none can strike between the
// creation of the temporary file and its registration. Call WatchTemporaryFile right after
// OpenOutput, before starting any threads, and let the guard outlive the output:
//   InterruptGuard interrupt;
//   OutputState output;
//   int status = OpenOutput(output, settings, console);
//   interrupt.WatchTemporaryFile(output.temp_path());
//   ... sample, handing rows to WriteOutputRow ...
//   status = std::max(status, CloseOutput(output, console));
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace veltra {

inline constexpr const char* kInterruptedText =
    "\n Render interrupted (SIGINT), no image written.\n";
inline constexpr const char* kTerminatedText =
    "\n Render interrupted (SIGTERM), no image written.\n";

// Longest temporary path the handler can hold, terminator included.
inline constexpr std::size_t kInterruptPathCapacity = 4096;

// The signals a guard handles: every one whose default action ends the program and that a
// process may catch, except SIGXFSZ (ignored instead) and the faults a program raises on itself
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT).
std::vector<int> RenderEndingSignals();

// The faults whose handler removes the temporary file and lets the fault act as before.
std::vector<int> RenderFaultSignals();

// The line the handler prints for a signal, and the status it ends with.
std::string InterruptedText(int signal_number);
inline int InterruptedStatus(int signal_number) {
  return 128 + signal_number;
}

// One guard at a time: a guard made while another lives does nothing.
// A process whose render other processes share cannot tell at once whether SIGINT or SIGTERM is
// an interrupt or a sign that one of them died. While DeferInterrupts is on, the first of them is
// only recorded (DeferredSignal gives it) and the program must end soon after, by EndInterrupted
// or EndRun; a second signal still ends it at once.
void DeferInterrupts(bool defer);
// SIGINT or SIGTERM once one has arrived while deferred, else 0.
int DeferredSignal();
// Ends the program as an interrupt by this signal ends it.
[[noreturn]] void EndInterrupted(int signal_number);
// Removes the watched temporary file, writes text on standard error and exits with status.
[[noreturn]] void EndRun(const char* text, int status);
// Removes the watched temporary file at once, for a run that ends without its image whatever
// comes next; the guard then watches no file, and a signal still ends the run as before.
void DiscardTemporaryFile();

class InterruptGuard {
 public:
  InterruptGuard();
  // Same as the default guard followed by WatchTemporaryFile(temporary_path).
  explicit InterruptGuard(const std::string& temporary_path);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The file to remove on an interrupt (OutputState::temp_path() after OpenOutput); empty for
  // none. Releases the signals held since the guard's creation. Returns false when the path is
  // too long to hold (it is then not removed).
  bool WatchTemporaryFile(const std::string& path);
  bool active() const { return active_; }

 private:
  void ReleaseSignals();
  // Raises the signal another thread took while the signals were held, if any.
  void RaiseHeldSignal();

  struct SavedAction {
    int signal_number;
    struct sigaction action;
  };

  bool active_ = false;
  bool holding_ = false;
  int held_signal_ = 0;  // taken by another thread before the path was registered
  sigset_t old_mask_{};
  std::vector<SavedAction> old_actions_;  // SIGXFSZ's among them
};

}  // namespace veltra
