#include <string>
#include <vector>

#include "app/batch.h"
#include "app/cli.h"
#include "core/console.h"
#include "core/fatal.h"

namespace {

constexpr int kExitUsage = 64;

// Chooses how the scene is shown. There is no window yet, so every run is a batch run unless
// the window is insisted on.
int RunScene(const veltra::CommandLine& command_line, veltra::Console& console) {
  if (command_line.window == veltra::WindowMode::kWindow) {
    console.WriteError("veltra: this build has no window\n");
    return veltra::kExitFatal;
  }
  return veltra::RunBatch(command_line, console);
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
  return RunScene(command_line, console);
}

}  // namespace

int main(int argc, char** argv) {
  veltra::Console console;
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc), console);
  console.Flush();
  return status;
}
