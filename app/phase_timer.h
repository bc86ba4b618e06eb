// Times the phases of a run (--phases), so that the speed of each can be read from the program
// itself.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "app/pipeline_hooks.h"

namespace veltra {

class PhaseTimer final : public RunObserver {
 public:
  void PhaseStarted(Phase phase) override;
  void PhaseFinished(Phase phase) override;

  // "load 0.412 s, build 0.031 s, render 1.200 s, write 0.000 s": every phase that finished,
  // in their order, in seconds (a phase run in parts, the sum of its parts); empty when none
  // did.
  std::string Report() const;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPhases = 4;
  std::array<Clock::time_point, kPhases> started_{};
  std::array<double, kPhases> seconds_{};
  std::array<bool, kPhases> finished_{};
};

}  // namespace veltra
