#include "app/batch.h"

#include <chrono>

#include "app/phase_timer.h"
#include "app/pipeline.h"
#include "app/run_support.h"
#include "app/standard_streams.h"
#include "app/watch.h"
#include "core/fatal.h"
#include "image/output.h"

namespace veltra {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int LoadBuildAndRender(const RunOptions& options, Console& console) {
  const auto start = std::chrono::steady_clock::now();
  StandardInputSources files;
  Pipeline pipeline(options, console, files);
  PhaseTimer timer;
  PipelineHooks hooks;
  if (options.show_phases) hooks.observer = &timer;
  if (!pipeline.Load(hooks)) {
    console.WriteError("VELTRA error\n");
    return kExitMissingBlock;
  }
  const RenderSettings settings = pipeline.scene().settings;
  const auto render_start = std::chrono::steady_clock::now();
  const RenderResult result = pipeline.BuildRenderAndWrite(hooks);
  if (options.show_phases) console.WriteError("veltra: phases: " + timer.Report() + "\n");
  // The bar's line ends only when more text follows; a terminal's prompt should not have to.
  if (!options.quiet && OutputIsTerminal()) console.Write("\n");
  if (result.status == kExitOk && !result.cancelled && (options.verbose || ErrorIsTerminal())) {
    const RunSummary summary{.path = OutputPath(ImageRequestFor(settings)),
                             .width = settings.width,
                             .height = settings.height,
                             .seconds = SecondsSince(start),
                             .render_seconds = SecondsSince(render_start),
                             .statistics = result.statistics};
    console.WriteError(SummaryLine(summary));
  }
  return result.status;
}

}  // namespace

int RunBatch(const RunOptions& options, Console& console) {
  if (options.watch) return RunBatchWatch(options, console);
  return RunReportingFatal(console, [&] { return LoadBuildAndRender(options, console); });
}

}  // namespace veltra
