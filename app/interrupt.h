// Interrupted renders. While an InterruptGuard lives, SIGINT or SIGTERM removes the output's
// temporary file (an earlier image of the name is never touched, since the temporary file is
// renamed over it only when complete), prints kInterruptedText or kTerminatedText on standard
// output and ends the program with status 130 or 143. The handler does that itself, so a render
// stops at once without the samplers looking at anything; a second signal arriving while the
// first is handled (standard output blocked, say) ends the program at once.
//
// The guard also ignores SIGXFSZ, so that a file size limit makes the image write fail and be
// reported instead of killing the program.
//
// From its creation to the first WatchTemporaryFile call the guard holds the two signals back
// (blocked in the creating thread, delivered at that call), so that none can strike between
// the creation of the temporary file and its registration. Call WatchTemporaryFile right after
// OpenOutput, before starting any threads:
//   OutputState output;
//   InterruptGuard interrupt;
//   int status = OpenOutput(output, settings, console);
//   interrupt.WatchTemporaryFile(output.temp_path());
//   ... sample, handing rows to WriteOutputRow ...
//   status = std::max(status, CloseOutput(output, console));
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace veltra {

inline constexpr const char* kInterruptedText = "\n Render interrupted (SIGINT), no image written.\n";
inline constexpr const char* kTerminatedText = "\n Render interrupted (SIGTERM), no image written.\n";

// Longest temporary path the handler can hold, terminator included.
inline constexpr std::size_t kInterruptPathCapacity = 4096;

// One guard at a time: a guard made while another lives does nothing.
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

  bool active_ = false;
  bool holding_ = false;
  sigset_t old_mask_ {};
  struct sigaction old_interrupt_ {};
  struct sigaction old_terminate_ {};
  struct sigaction old_file_size_ {};
};

}  // namespace veltra
