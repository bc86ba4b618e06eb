#include "app/batch.h"

#include <algorithm>
#include <thread>

#include "app/render_driver.h"
#include "core/drawing.h"
#include "core/fatal.h"
#include "hierarchy/hierarchy.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scene.h"
#include "scene/source.h"

namespace veltra {
namespace {

RenderOptions OptionsFor(const CommandLine& command_line) {
  RenderOptions options;
  options.threads = command_line.threads > 0
                        ? command_line.threads
                        : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return options;
}

int LoadBuildAndRender(const CommandLine& command_line, Console& console) {
  Scene scene;
  FileSources files;
  {
    ParseContext context(scene, console, files);
    if (LoadScene(context, command_line.scene_path) != 0) {
      console.WriteError("VELTRA error\n");
      return kExitMissingBlock;
    }
  }
  BuildHierarchy(scene.lists, kDefaultGroupSize);
  NullSurface window_surface;
  NullSurface image_surface;
  const int status =
      RenderImage(scene, console, window_surface, image_surface, OptionsFor(command_line));
  return status == kExitOutputFailed ? kExitOutputFailed : kExitOk;
}

}  // namespace

int RunBatch(const CommandLine& command_line, Console& console) {
  int status = kExitOk;
  try {
    status = LoadBuildAndRender(command_line, console);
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
