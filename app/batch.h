// A run without a window: load the scene, build its hierarchy, render it, write the image.
#pragma once

#include "app/cli.h"
#include "core/console.h"

namespace veltra {

// Runs the scene the options name and returns the program's exit status: kExitOk,
// kExitScriptError, kExitFatal, kExitMissingBlock or kExitOutputFailed. The scene path and
// every name inside the scene are taken relative to the working directory, which is not changed.
int RunBatch(const RunOptions& options, Console& console);

}  // namespace veltra
