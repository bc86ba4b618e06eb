// --progress json: the phases of a run and the rows of its render as JSON lines on standard
// error, for scripts and other programs that show progress.
#pragma once

#include <chrono>
#include <string>

#include "app/pipeline_hooks.h"
#include "core/console.h"

namespace veltra {

// One line as each phase starts and as it is done, and one each time the rows done pass
// another hundredth of the image:
//   {"phase":"render","event":"rows","rows_done":120,"rows_total":240,"elapsed":1.250,
//    "remaining":1.250}
// (on one line); event is "start", "rows" or "done".
// elapsed counts from the observer's making; remaining is estimated from the render's pace so
// far (null before the first row, 0 once a phase is finished).
class JsonProgress final : public RunObserver {
 public:
  explicit JsonProgress(Console& console);

  void PhaseStarted(Phase phase) override;
  void PhaseFinished(Phase phase) override;
  void RowsDone(int rows_done, int rows_total) override;

 private:
  double Seconds(std::chrono::steady_clock::time_point since) const;
  void Report(const char* event, double remaining, bool known);

  Console& console_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point render_start_;
  Phase phase_ = Phase::kLoad;
  int rows_done_ = 0;
  int rows_total_ = 0;
  int last_hundredth_ = -1;
};

}  // namespace veltra
