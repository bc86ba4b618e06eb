#include <optional>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/cli.h"
#include "app/memory_arenas.h"
#include "app/standard_streams.h"
#include "app/window_app.h"
#include "core/console.h"
#include "core/fatal.h"

namespace {

constexpr int kExitUsage = 64;

// Chooses how the scene is shown: in the window when a display can be opened, else (and with
// --batch) as a batch run.
int RunScene(const veltra::RunOptions& options, veltra::Console& console) {
  if (options.window != veltra::WindowMode::kBatch) {
    const std::optional<int> status = veltra::RunWindowApp(options, console);
    if (status) return *status;
  }
  return veltra::RunBatch(options, console);
}

int Run(const std::vector<std::string>& arguments, veltra::Console& console) {
  veltra::CommandLine command_line;
  std::string error;
  if (!veltra::ParseCommandLine(arguments, command_line, error)) {
    console.WriteError("veltra: " + error + "\n");
    return kExitUsage;
  }
  if (command_line.show_help) {
    console.Write(veltra::UsageText());
    return veltra::kExitOk;
  }
  if (command_line.show_version) {
    console.Write(veltra::VersionText());
    return veltra::kExitOk;
  }
  return RunScene(veltra::ResolveOptions(command_line), console);
}

}  // namespace

int main(int argc, char** argv) {
  veltra::ShareOneAllocatorHeap();
  veltra::OpenMissingStandardStreams();
  veltra::Console console;
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc), console);
  console.Flush();
  return status;
}
