/*
 * Takes one Scene, owned by the Pipeline, through load, build, render and write. Load fills the
 * scene and drops the parse context once it succeeds; BuildRenderAndWrite then makes a SceneBuild
 * over the scene and hands its view to RenderImage, which frees the scene's object and light lists
 * as it ends, so a loaded scene serves one render. hierarchy_built_ records that the hierarchy was
 * made ahead, here or elsewhere, so that it is not built a second time.
 */
#include "app/pipeline.h"

#include <algorithm>

#include "core/heap.h"
#include "render/camera.h"
#include "scene/loader.h"

namespace veltra {
namespace {

// Relaxed order is enough because the flag publishes no other data: a late read just delays the
// stop.
bool IsCancelled(const PipelineHooks& hooks) {
  return hooks.cancel != nullptr && hooks.cancel->load(std::memory_order_relaxed);
}

void Started(const PipelineHooks& hooks, Phase phase) {
  if (hooks.observer != nullptr) hooks.observer->PhaseStarted(phase);
}

void Finished(const PipelineHooks& hooks, Phase phase) {
  if (hooks.observer != nullptr) hooks.observer->PhaseFinished(phase);
}

}  // namespace

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kLoad:
      return "load";
    case Phase::kBuild:
      return "build";
    case Phase::kRender:
      return "render";
    case Phase::kWrite:
      return "write";
  }
  return "?";
}

SceneBuild::SceneBuild(Scene& scene, int group_size, int threads, BoxWidth width,
                       Hierarchy hierarchy) {
  // What the load freed (a mesh block's arrays, the parse's tokens) goes back before the
  // hierarchy build's scratch is made, which sets the peak of a large mesh's memory.
  ReturnFreedHeapPages();
  if (hierarchy == Hierarchy::kToBuild) veltra::BuildHierarchy(scene.lists, group_size, threads);
  // The scene is complete: its index is the render's largest allocation, made next. What the
  // hierarchy build freed goes back first.
  scene.lists.store.ReturnUnusedPages();
  ReturnFreedHeapPages();
  index_ = BuildSceneIndex(scene.lists.objects, threads, width);
  view_.scene = &scene;
  // Points at this object's own member, so a copied or moved SceneBuild would leave the view on
  // the old index.
  view_.index = &index_;
  SetupView(view_);
}

Pipeline::Pipeline(const RunOptions& options, Console& console, SourceProvider& files)
    : options_(options), console_(console), build_threads_(options.threads) {
  context_.emplace(scene_, console, files);
  // The loading thread counts as one of the threads, so 8 threads leave 7 spare.
  context_->lex_threads.spare = options_.threads - 1;
  context_->diagnostics = options_.diagnostics;
  context_->overrides = options_.overrides;
  context_->include_dirs = options_.include_dirs;
  if (options_.confine_paths) {
    // The -I and --allow-path directories are the user's to trust, as is an image named by -o.
    std::vector<std::string> roots = options_.include_dirs;
    roots.insert(roots.end(), options_.allowed_paths.begin(), options_.allowed_paths.end());
    path_policy_ = MakePathPolicy(options_.scene_path, roots, options_.overrides.output_given());
    // The context borrows the policy held in this Pipeline; BuildRenderAndWrite passes the same
    // one to the render, after the context is gone.
    context_->path_policy = &*path_policy_;
  }
}

bool Pipeline::Load(const PipelineHooks& hooks) {
  if (!context_ || IsCancelled(hooks)) return false;
  Started(hooks, Phase::kLoad);
  // A failed load returns with context_ still in place, which is what lets the next call go on;
  // the load phase then has a start without a finish.
  if (LoadScene(*context_, options_.scene_path) != 0) return false;
  context_.reset();
  Finished(hooks, Phase::kLoad);
  return true;
}

RenderResult Pipeline::BuildRenderAndWrite(const PipelineHooks& hooks) {
  RenderResult result;
  if (IsCancelled(hooks)) {
    result.cancelled = true;
    return result;
  }
  if (options_.box_width_unknown) {
    console_.WriteError("veltra: VELTRA_SIMD is sse2, avx2 or empty; its setting is ignored\n");
  }
  Started(hooks, Phase::kBuild);
  // Must outlive RenderImage, as the view points into it. With a hierarchy built ahead, the build
  // phase runs twice in all, and an observer sees both parts.
  const SceneBuild build(
      scene_, group_size_, build_threads_, options_.box_width,
      hierarchy_built_ ? SceneBuild::Hierarchy::kBuilt : SceneBuild::Hierarchy::kToBuild);
  Finished(hooks, Phase::kBuild);
  if (hooks.observer != nullptr) hooks.observer->SceneBuilt(build.view());
  result = RenderImage(scene_, build.view(), console_, hooks,
                       RenderOptions{.threads = options_.threads,
                                     .row_streams = options_.row_streams,
                                     .path_policy = path_policy_ ? &*path_policy_ : nullptr});
  if (options_.show_statistics && !result.cancelled) {
    PrintRenderStatistics(console_, result.statistics);
  }
  return result;
}

void Pipeline::BuildHierarchy(const PipelineHooks& hooks) {
  if (hierarchy_built_) return;
  Started(hooks, Phase::kBuild);
  veltra::BuildHierarchy(scene_.lists, group_size_, build_threads_);
  Finished(hooks, Phase::kBuild);
  // Set after the build returns, so that a build that throws is not taken for a finished one.
  hierarchy_built_ = true;
}

void Pipeline::UseBuiltScene() {
  context_.reset();
  hierarchy_built_ = true;
}

void Pipeline::set_build_threads(int threads) {
  // Zero or a negative count becomes 1, which keeps spare at 0 or more. After a successful load
  // there is no context left, and just the build's count changes.
  build_threads_ = std::max(1, threads);
  if (context_) context_->lex_threads.spare = build_threads_ - 1;
}

void PrintRenderStatistics(Console& console, const RenderStatistics& statistics) {
  console.PrintError("veltra: primary rays: %llu, total rays: %llu\n",
                     static_cast<unsigned long long>(statistics.primary_rays),
                     static_cast<unsigned long long>(statistics.total_rays));
}

}  // namespace veltra
