// Turns a fuzzer's bytes into a main script and a few include files held in memory.
//
// The bytes are the main script, "scene.vtr", up to the first line that starts with "--- ";
// the rest of that line names an include file whose text runs to the next such line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene/source.h"

namespace veltra::fuzzing {

inline constexpr const char* kMainScript = "scene.vtr";

// Fills files with the scripts the bytes hold.
void SplitFuzzInput(const std::uint8_t* data, std::size_t size, MemorySources& files);

// Loads the scripts held in the bytes, as the program would, and discards the scene. Returns the
// exit status the program would give after the load.
int LoadFuzzInput(const std::uint8_t* data, std::size_t size);

}  // namespace veltra::fuzzing
