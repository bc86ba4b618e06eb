/*
 * Carries out a batch run and turns its outcome into an exit status. RunBatch goes either to the
 * watch loop or, under RunReportingFatal, to LoadBuildAndRender. There one Pipeline loads and then
 * builds, renders and writes, both steps with the same hooks, so one observer sees all the phases.
 */
#include "app/batch.h"

#include <chrono>

#include "app/phase_timer.h"
#include "app/pipeline.h"
#include "app/progress_json.h"
#include "app/run_support.h"
#include "app/standard_streams.h"
#include "app/watch.h"
#include "core/fatal.h"
#include "image/output.h"

namespace veltra {
namespace {

// Passes a run's events on to two observers, either of which may be null.
class ObserverPair final : public RunObserver {
 public:
  // Neither observer is owned: both must outlive the pair. Events reach first before second.
  ObserverPair(RunObserver* first, RunObserver* second) : first_(first), second_(second) {}
  void PhaseStarted(Phase phase) override {
    if (first_ != nullptr) first_->PhaseStarted(phase);
    if (second_ != nullptr) second_->PhaseStarted(phase);
  }
  void PhaseFinished(Phase phase) override {
    if (first_ != nullptr) first_->PhaseFinished(phase);
    if (second_ != nullptr) second_->PhaseFinished(phase);
  }
  void RowsDone(int rows_done, int rows_total) override {
    if (first_ != nullptr) first_->RowsDone(rows_done, rows_total);
    if (second_ != nullptr) second_->RowsDone(rows_done, rows_total);
  }

 private:
  RunObserver* first_;
  RunObserver* second_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int LoadBuildAndRender(const RunOptions& options, Console& console) {
  const auto start = std::chrono::steady_clock::now();
  StandardInputSources files;
  Pipeline pipeline(options, console, files);
  PhaseTimer timer;
  JsonProgress progress(console);
  ObserverPair observers(options.show_phases ? &timer : nullptr,
                         options.progress_json ? &progress : nullptr);
  PipelineHooks hooks;
  // The observer is set only when one of the two reports is wanted; the pair then skips the null
  // one.
  if (options.show_phases || options.progress_json) hooks.observer = &observers;
  if (!pipeline.Load(hooks)) {
    console.WriteError("VELTRA error\n");
    return kExitMissingBlock;
  }
  // A copy taken after Load, which the summary below reads once the render is over.
  const RenderSettings settings = pipeline.scene().settings;
  const auto render_start = std::chrono::steady_clock::now();
  const RenderResult result = pipeline.BuildRenderAndWrite(hooks);
  // Printed whatever the status, but not when the pipeline throws.
  if (options.show_phases) console.WriteError("veltra: phases: " + timer.Report() + "\n");
  // The bar's line ends only when more text follows; a terminal's prompt should not have to.
  if (!options.quiet && OutputIsTerminal()) console.Write("\n");
  // No summary for a failed or cancelled render, as it names an image and its time. seconds counts
  // from before the load; render_seconds leaves the load out but takes in the build and the write.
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
