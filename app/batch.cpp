#include "app/batch.h"

#include "app/phase_timer.h"
#include "app/pipeline.h"
#include "app/run_support.h"
#include "app/watch.h"
#include "core/fatal.h"

namespace veltra {
namespace {

int LoadBuildAndRender(const RunOptions& options, Console& console) {
  FileSources files;
  Pipeline pipeline(options, console, files);
  PhaseTimer timer;
  PipelineHooks hooks;
  if (options.show_phases) hooks.observer = &timer;
  if (!pipeline.Load(hooks)) {
    console.WriteError("VELTRA error\n");
    return kExitMissingBlock;
  }
  const RenderResult result = pipeline.BuildRenderAndWrite(hooks);
  if (options.show_phases) console.WriteError("veltra: phases: " + timer.Report() + "\n");
  return result.status;
}

}  // namespace

int RunBatch(const RunOptions& options, Console& console) {
  if (options.watch) return RunBatchWatch(options, console);
  return RunReportingFatal(console, [&] { return LoadBuildAndRender(options, console); });
}

}  // namespace veltra
