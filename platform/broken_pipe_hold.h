// Holds back SIGPIPE on the calling thread while the window layer talks to the display server.
//
// A write to a socket whose peer has gone raises SIGPIPE on the writing thread, and the program's
// interrupt guard would then end the render as if its standard output had gone. When the display
// goes away, the window layer wants Xlib to see the broken pipe as an error (EPIPE) and report the
// lost connection itself. While a hold lives, SIGPIPE is blocked for this thread only, so writes
// fail with EPIPE; when it ends, a SIGPIPE this thread raised meanwhile is taken back and the
// thread's signal mask is as before. Holds nest: only the outermost one acts.
#pragma once

namespace veltra {

class BrokenPipeHold {
 public:
  BrokenPipeHold();
  ~BrokenPipeHold();
  BrokenPipeHold(const BrokenPipeHold&) = delete;
  BrokenPipeHold& operator=(const BrokenPipeHold&) = delete;

 private:
  bool blocked_here_ = false;  // false when SIGPIPE was already blocked: then it is not ours
};

}  // namespace veltra
