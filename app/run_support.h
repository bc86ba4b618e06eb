// What the batch run and the window application share.
#pragma once

#include <functional>
#include <string>

#include "app/render_statistics.h"
#include "core/console.h"

namespace veltra {

// What the summary line after a render tells.
struct RunSummary {
  std::string path;  // the image file written
  int width = 0;
  int height = 0;
  double seconds = 0.0;  // the whole run: load, build, render and write
  double render_seconds = 0.0;
  RenderStatistics statistics;
};

// "veltra: wrote NAME, W x H pixels, in S s on N threads, R million rays/s" and a newline.
std::string SummaryLine(const RunSummary& summary);

// Runs body and returns its status. A FatalError it throws is printed on its own stream and
// gives the status instead. Standard output is flushed either way.
int RunReportingFatal(Console& console, const std::function<int()>& body);

}  // namespace veltra
