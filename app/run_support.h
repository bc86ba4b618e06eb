// What the batch run and the window application share.
#pragma once

#include <functional>

#include "app/cli.h"
#include "app/render_driver.h"
#include "core/console.h"

namespace veltra {

// The render options the command line asks for.
RenderOptions RenderOptionsFor(const CommandLine& command_line);

// The --stats line: the rays a render traced, on standard error.
void PrintRenderStatistics(Console& console, const RenderStatistics& statistics);

// Runs body and returns its status. A FatalError it throws is printed on its own stream and
// gives the status instead. Standard output is flushed either way.
int RunReportingFatal(Console& console, const std::function<int()>& body);

}  // namespace veltra
