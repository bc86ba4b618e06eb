#include "app/run_support.h"

#include "core/fatal.h"

namespace veltra {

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
