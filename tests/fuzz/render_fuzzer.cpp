// libFuzzer entry point: load, build and trace a tiny image of arbitrary scripts.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

namespace {

// Well inside the fuzzer's per-input timeout.
constexpr double kSecondsPerInput = 3.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veltra::fuzzing::RenderFuzzInput(data, size, kSecondsPerInput);
  return 0;
}
