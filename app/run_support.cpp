#include "app/run_support.h"

#include "core/fatal.h"

namespace veltra {

RenderOptions RenderOptionsFor(const CommandLine& command_line) {
  RenderOptions options;
  options.threads = command_line.threads;
  options.row_streams = command_line.streams == StreamMode::kRows;
  return options;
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
