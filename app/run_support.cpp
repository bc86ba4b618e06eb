#include "app/run_support.h"

#include "core/fatal.h"

namespace veltra {

RenderOptions RenderOptionsFor(const CommandLine& command_line) {
  RenderOptions options;
  options.threads = command_line.threads;
  options.row_streams = command_line.streams == StreamMode::kRows;
  return options;
}

void PrintRenderStatistics(Console& console, const RenderStatistics& statistics) {
  console.PrintError("veltra: primary rays: %llu, total rays: %llu\n",
                     static_cast<unsigned long long>(statistics.primary_rays),
                     static_cast<unsigned long long>(statistics.total_rays));
}

int RunReportingFatal(Console& console, const std::function<int()>& body) {
  int status = kExitOk;
  try {
    status = body();
  } catch (const FatalError& error) {
    if (error.stream() == FatalStream::kOutput) {
      console.Write(error.text());
    } else {
      console.WriteError(error.text());
    }
    status = error.exit_status();
  }
  console.Flush();
  return status;
}

}  // namespace veltra
