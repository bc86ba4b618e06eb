#include "core/random.h"

namespace veltra {

// k steps of x -> a x + c compose to x -> A x + C; square the step map while halving k.
void Rand15::Jump(std::uint64_t steps) {
  std::uint32_t multiplier = 214013u;
  std::uint32_t increment = 2531011u;
  std::uint32_t total_multiplier = 1u;
  std::uint32_t total_increment = 0u;
  while (steps > 0) {
    if (steps & 1u) {
      total_multiplier *= multiplier;
      total_increment = total_increment * multiplier + increment;
    }
    increment = (multiplier + 1u) * increment;
    multiplier *= multiplier;
    steps >>= 1;
  }
  state_ = total_multiplier * state_ + total_increment;
}

}  // namespace veltra
