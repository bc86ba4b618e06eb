#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/window_app.h"
#include "core/console.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  veltra::CommandLine command_line;
  std::string error;
  if (!veltra::ParseCommandLine(arguments, command_line, error)) {
    std::fprintf(stderr, "veltra: %s\n", error.c_str());
    return 64;
  }
  if (command_line.show_help) {
    std::fputs(veltra::UsageText().c_str(), stdout);
    return 0;
  }
  if (command_line.show_version) {
    std::fputs(veltra::VersionText().c_str(), stdout);
    return 0;
  }
  if (command_line.window != veltra::WindowMode::kBatch) {
    veltra::Console console;
    if (const std::optional<int> status = veltra::RunWindowApp(command_line, console)) return *status;
  }
  return 0;
}
