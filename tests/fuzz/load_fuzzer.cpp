// libFuzzer entry point: the scene loader on arbitrary scripts.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veltra::fuzzing::LoadFuzzInput(data, size);
  return 0;
}
