// The random numbers of the renderer: the classic 15-bit linear congruential generator
// (values 0 to 32767), unseeded, so that a scene renders to the same image on every run.
#pragma once

#include <cstdint>

namespace veltra {

inline constexpr int kRandMax = 32767;
// 1 / 32767.0: scales a draw to 0..1 inclusive.
inline constexpr double kRandScale = 1.0 / 32767.0;

class Rand15 {
 public:
  // The state starts at 1, as an unseeded generator does.
  Rand15() = default;
  explicit Rand15(std::uint32_t state) : state_(state) {}

  // Next value, 0 to 32767.
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

  // Next value scaled to 0..1 (the draw times 1/32767.0).
  double NextUnit() { return Next() * kRandScale; }

  // Moves the generator k steps ahead in O(log k), as if Next had been called k times.
  void Jump(std::uint64_t steps);

  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = 1;
};

}  // namespace veltra
