// One run of a scene: load, build, render, write. The batch run and the window both go
// through a Pipeline; what differs between them (the surfaces, the progress, a cancel flag,
// where rows come from and go to) comes in through PipelineHooks.
#pragma once

#include <optional>

#include "app/cli.h"
#include "app/pipeline_hooks.h"
#include "app/render_driver.h"
#include "core/console.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/scene_index.h"
#include "render/context.h"
#include "scene/parse_context.h"
#include "scene/scene.h"
#include "scene/source.h"

namespace veltra {

// The loaded scene made ready to trace: its hierarchy, the hierarchy's index, and the camera's
// view, all made here and nowhere else. Holds pointers into the scene and into itself, so it
// stays where it was made.
class SceneBuild {
 public:
  // Whether the scene's object list still has to become a hierarchy.
  enum class Hierarchy { kToBuild, kBuilt };

  // Builds the hierarchy over the scene's object list in groups of group_size (unless it is
  // built), gives the object store's unused pages back, then builds the index on threads
  // threads for the search at the given box width.
  SceneBuild(Scene& scene, int group_size, int threads, BoxWidth width = BoxWidth::kAuto,
             Hierarchy hierarchy = Hierarchy::kToBuild);
  SceneBuild(const SceneBuild&) = delete;
  SceneBuild& operator=(const SceneBuild&) = delete;

  const RenderView& view() const { return view_; }

 private:
  SceneIndex index_;
  RenderView view_;
};

// The scene of one run, from its load to its written image. It lives as long as the run, so
// that a load that fails on a missing block leaves its objects for the next attempt.
class Pipeline {
 public:
  Pipeline(const RunOptions& options, Console& console, SourceProvider& files);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Loads the options' scene. False when it lacks a camera, settings or surface block (the
  // loader has said which; another call tries again), when the cancel flag is up, or after a
  // load that succeeded. A script error throws FatalError.
  bool Load(const PipelineHooks& hooks = {});
  // Builds the loaded scene, renders it on the hooks' surfaces, writes the image and frees the
  // scene's lists; with --stats, prints the rays traced. A hierarchy or search that runs out of
  // memory throws FatalError.
  RenderResult BuildRenderAndWrite(const PipelineHooks& hooks = {});

  // Builds the loaded scene's hierarchy now, in the build phase, so that the scene can be sent
  // elsewhere whole; BuildRenderAndWrite then builds only the index.
  void BuildHierarchy(const PipelineHooks& hooks = {});
  // The scene was filled in from elsewhere, its hierarchy built: there is nothing to load, and
  // BuildRenderAndWrite builds only the index.
  void UseBuiltScene();
  // The threads of the load and of the build (the hierarchy and its index), when they are to
  // differ from the render's; called before Load.
  void set_build_threads(int threads);

  Scene& scene() { return scene_; }
  const RunOptions& options() const { return options_; }
  // The hierarchy's group size, at least 2.
  void set_group_size(int group_size) { group_size_ = group_size; }

 private:
  const RunOptions options_;
  Console& console_;
  Scene scene_;
  // Kept from one failed load to the next; gone once a load succeeds, as nothing reads it then.
  std::optional<ParseContext> context_;
  std::optional<PathPolicy> path_policy_;  // when the options confine the scene's paths
  int group_size_ = kDefaultGroupSize;
  int build_threads_;
  bool hierarchy_built_ = false;
};

// The --stats line: the rays a render traced, on standard error.
void PrintRenderStatistics(Console& console, const RenderStatistics& statistics);

}  // namespace veltra
