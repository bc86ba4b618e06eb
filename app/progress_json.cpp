/*
 * Turns the observer's calls into JSON lines on standard error. Each call updates the stored phase
 * or row counts, and Report prints them with the time since construction.
 */
#include "app/progress_json.h"

#include <cstdio>

namespace veltra {

JsonProgress::JsonProgress(Console& console)
    : console_(console), start_(std::chrono::steady_clock::now()), render_start_(start_) {}

double JsonProgress::Seconds(std::chrono::steady_clock::time_point since) const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void JsonProgress::Report(const char* event, double remaining, bool known) {
  char line[200];
  // Stays the bare word null unless the remaining time is known, so it goes into the line
  // unquoted.
  char left[32] = "null";
  if (known) std::snprintf(left, sizeof left, "%.3f", remaining);
  std::snprintf(
      line, sizeof line,
      "{\"phase\":\"%s\",\"event\":\"%s\",\"rows_done\":%d,\"rows_total\":%d,\"elapsed\":%.3f,"
      "\"remaining\":%s}\n",
      PhaseName(phase_), event, rows_done_, rows_total_, Seconds(start_), left);
  console_.WriteError(line);
}

void JsonProgress::PhaseStarted(Phase phase) {
  phase_ = phase;
  if (phase == Phase::kRender) {
    render_start_ = std::chrono::steady_clock::now();
    rows_done_ = 0;
    // No row count gives -1, so the first row is reported even at hundredth 0, as 1 of 1000 is.
    last_hundredth_ = -1;
  }
  Report("start", 0.0, false);
}

void JsonProgress::PhaseFinished(Phase phase) {
  phase_ = phase;
  Report("done", 0.0, true);
}

void JsonProgress::RowsDone(int rows_done, int rows_total) {
  rows_done_ = rows_done;
  rows_total_ = rows_total;
  // 100LL keeps the product from overflowing int. Of 1000 rows, 10 to 19 all give 1, so row 10
  // prints and the next nine return early.
  const int hundredth = rows_total > 0 ? static_cast<int>(100LL * rows_done / rows_total) : 100;
  if (hundredth == last_hundredth_ && rows_done != rows_total) return;
  last_hundredth_ = hundredth;
  const double elapsed = Seconds(render_start_);
  const double remaining = rows_done > 0 ? elapsed / rows_done * (rows_total - rows_done) : 0.0;
  Report("rows", remaining, rows_done > 0);
}

}  // namespace veltra
