// What the batch run and the window application share.
#pragma once

#include <functional>

#include "core/console.h"

namespace veltra {

// Runs body and returns its status. A FatalError it throws is printed on its own stream and
// gives the status instead. Standard output is flushed either way.
int RunReportingFatal(Console& console, const std::function<int()>& body);

}  // namespace veltra
