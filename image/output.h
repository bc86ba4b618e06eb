// The output file: chosen by the settings, written row by row, completed at the close.
#pragma once

#include <cstdint>

#include "core/console.h"
#include "scene/settings.h"

namespace veltra {

// The open output file and its image buffer, from OpenOutput to CloseOutput.
struct OutputState {
  bool open = false;
};

// Opens the file output_name plus the type's extension and prints " Rendering to: %s\n".
// Returns 0, or kExitOutputFailed when it cannot be created (reported on console).
int OpenOutput(OutputState& output, const RenderSettings& settings, Console& console);
// Takes finished row y (width pixels of red, green, blue). The row's bytes may be reordered.
int WriteOutputRow(OutputState& output, std::uint8_t* row, int y);
// Writes and closes the file. Returns 0, or kExitOutputFailed when writing failed (reported).
int CloseOutput(OutputState& output, Console& console);

}  // namespace veltra
