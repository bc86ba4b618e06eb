/*
 * Adds up steady-clock time per phase from paired start and finish calls, using the Phase value as
 * array index.
 */
#include "app/phase_timer.h"

#include <cstdio>

namespace veltra {

void PhaseTimer::PhaseStarted(Phase phase) {
  started_[static_cast<int>(phase)] = Clock::now();
}

void PhaseTimer::PhaseFinished(Phase phase) {
  const int at = static_cast<int>(phase);
  // Adds to the sum, so a hierarchy built in 0.020 s and an index in 0.011 s report as build 0.031
  // s.
  seconds_[at] += std::chrono::duration<double>(Clock::now() - started_[at]).count();
  finished_[at] = true;
}

std::string PhaseTimer::Report() const {
  std::string text;
  for (int at = 0; at < kPhases; ++at) {
    if (!finished_[at]) continue;
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s%s %.3f s", text.empty() ? "" : ", ",
                  PhaseName(static_cast<Phase>(at)), seconds_[at]);
    text += entry;
  }
  return text;
}

}  // namespace veltra
