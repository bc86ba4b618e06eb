/*
 * Formats the closing line of a render and turns a FatalError thrown by a run into printed text
 * and an exit status.
 */
#include "app/run_support.h"

#include <cstdio>

#include "core/fatal.h"

namespace veltra {

std::string SummaryLine(const RunSummary& summary) {
  // A render time of zero gives a rate of 0 instead of a division by zero.
  const double rays_per_second =
      summary.render_seconds > 0.0
          ? static_cast<double>(summary.statistics.total_rays) / summary.render_seconds
          : 0.0;
  // The path stays out of this buffer and is joined on below, so a long name cannot be cut off.
  char text[160];
  std::snprintf(text, sizeof text,
                ", %d x %d pixels, in %.2f s on %d thread%s, %.3g million rays/s\n", summary.width,
                summary.height, summary.seconds, summary.statistics.threads,
                summary.statistics.threads == 1 ? "" : "s", rays_per_second / 1e6);
  return "veltra: wrote " + summary.path + text;
}

int RunReportingFatal(Console& console, const std::function<int()>& body) {
  int status = kExitOk;
  try {
    status = body();
  } catch (const FatalError& error) {
    if (error.stream() == FatalStream::kOutput) {
      console.WriteReport(error.text());
    } else {
      console.WriteError(error.text());
    }
    status = error.exit_status();
  }
  console.Flush();
  return status;
}

}  // namespace veltra
