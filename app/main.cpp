/*
 * Turns the command line into a run: main prepares the process and makes the one Console, Run
 * parses the words, and a window, batch or shared MPI run does the work. Bad usage, help and
 * version end before any rendering path is chosen. The status travels back up through the return
 * values to main.
 */
#include <memory>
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
#ifdef VELTRA_HAVE_MPI
#include "app/shared_render.h"
#include "platform/mpi_launch.h"
#endif

namespace {

constexpr int kExitUsage = 64;

// Chooses how the scene is shown: in the window when a display can be opened, else (and with
// --batch) as a batch run.
int RunScene(const veltra::RunOptions& options, veltra::Console& console) {
  if (options.window != veltra::WindowMode::kBatch) {
    // An empty optional falls through to the batch run; any status, 0 included, is final.
    const std::optional<int> status = veltra::RunWindowApp(options, console);
    if (status) return *status;
  }
  return veltra::RunBatch(options, console);
}

#ifdef VELTRA_HAVE_MPI
// One rank of an MPI job of several processes: always a batch run, shared with the others.
int RunAsRank(const veltra::CommandLine& command_line, veltra::Console& console, int* argc,
              char*** argv) {
  std::string reason;
  // Owned here because RunSharedBatch only borrows it by reference.
  const std::unique_ptr<veltra::MessageTransport> transport =
      veltra::OpenMpiTransport(argc, argv, reason);
  if (transport == nullptr) {
    console.WriteError("veltra: started by mpirun, but " + reason + "\n");
    return veltra::kExitRankLost;
  }
  return veltra::RunSharedBatch(command_line, console, *transport);
}
#endif

int Run(const std::vector<std::string>& arguments, veltra::Console& console, int* argc,
        char*** argv) {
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
  // Set after the early returns, so --quiet does not reach the usage error, help or version text.
  console.set_quiet(command_line.quiet);
#ifdef VELTRA_HAVE_MPI
  // A job of one process goes on as an ordinary run, window included. Ranks receive the unresolved
  // CommandLine, where threads may still be 0.
  if (veltra::MpiJobSize() > 1) return RunAsRank(command_line, console, argc, argv);
#endif
  (void)argc;
  (void)argv;
  return RunScene(veltra::ResolveOptions(command_line), console);
}

}  // namespace

int main(int argc, char** argv) {
  veltra::ShareOneAllocatorHeap();
  veltra::InstallMemoryGiving();
  veltra::OpenMissingStandardStreams();
  veltra::Console console;
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc), console, &argc, &argv);
  // Reached on every path where Run returns, errors included.
  console.Flush();
  return status;
}
