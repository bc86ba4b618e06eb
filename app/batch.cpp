#include "app/batch.h"


#include "app/render_driver.h"
#include "app/run_support.h"
#include "core/drawing.h"
#include "core/fatal.h"
#include "hierarchy/hierarchy.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scene.h"
#include "scene/source.h"

namespace veltra {
namespace {

int LoadBuildAndRender(const CommandLine& command_line, Console& console) {
  Scene scene;
  FileSources files;
  {
    ParseContext context(scene, console, files);
    context.lex_threads.spare = ResolvedThreadCount(command_line.threads) - 1;
    if (LoadScene(context, command_line.scene_path) != 0) {
      console.WriteError("VELTRA error\n");
      return kExitMissingBlock;
    }
  }
  RenderOptions options = RenderOptionsFor(command_line);
  BuildHierarchy(scene.lists, kDefaultGroupSize, ResolvedThreadCount(options.threads));
  NullSurface window_surface;
  NullSurface image_surface;
  RenderStatistics statistics;
  options.statistics = &statistics;
  const int status = RenderImage(scene, console, window_surface, image_surface, options);
  if (command_line.show_statistics) PrintRenderStatistics(console, statistics);
  return status == kExitOutputFailed ? kExitOutputFailed : kExitOk;
}

}  // namespace

int RunBatch(const CommandLine& command_line, Console& console) {
  return RunReportingFatal(console, [&] { return LoadBuildAndRender(command_line, console); });
}

}  // namespace veltra
