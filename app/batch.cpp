#include "app/batch.h"

#include "app/pipeline.h"
#include "app/run_support.h"
#include "core/fatal.h"

namespace veltra {
namespace {

int LoadBuildAndRender(const RunOptions& options, Console& console) {
  FileSources files;
  Pipeline pipeline(options, console, files);
  if (!pipeline.Load()) {
    console.WriteError("VELTRA error\n");
    return kExitMissingBlock;
  }
  const RenderResult result = pipeline.BuildRenderAndWrite();
  return result.status;
}

}  // namespace

int RunBatch(const RunOptions& options, Console& console) {
  return RunReportingFatal(console, [&] { return LoadBuildAndRender(options, console); });
}

}  // namespace veltra
