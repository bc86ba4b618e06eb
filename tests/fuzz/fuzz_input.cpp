#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string_view>

#include "core/console.h"
#include "core/fatal.h"
#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/scene_index.h"
#include "hierarchy/search.h"
#include "render/camera.h"
#include "render/context.h"
#include "render/tracer.h"
#include "scene/light.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scene.h"

namespace veltra::fuzzing {
namespace {

constexpr std::string_view kFileMarker = "--- ";

}  // namespace

void SplitFuzzInput(const std::uint8_t* data, std::size_t size, MemorySources& files) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string name = kMainScript;
  std::string text;
  std::size_t position = 0;
  while (position < bytes.size()) {
    std::size_t end = bytes.find('\n', position);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(position, end - position);
    if (line.substr(0, kFileMarker.size()) == kFileMarker) {
      files.Add(name, std::move(text));
      text.clear();
      name = std::string(line.substr(kFileMarker.size()));
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    } else {
      text.append(line);
    }
    position = end;
  }
  files.Add(name, std::move(text));
}

int LoadFuzzInput(const std::uint8_t* data, std::size_t size) {
  MemorySources files;
  SplitFuzzInput(data, size, files);
  Scene scene;
  Console console = Console::Capturing();
  ParseContext context(scene, console, files);
  try {
    return LoadScene(context, kMainScript) == 0 ? kExitOk : kExitMissingBlock;
  } catch (const FatalError& error) {
    return error.exit_status();
  }
}

namespace {

// An upper estimate of the rays one pixel costs: the lens samples, times the rays of a full
// reflection and refraction tree, times one shadow ray per light sample, times a share of the
// objects each search may have to test.
double RaysPerPixel(const Scene& scene) {
  const Camera& camera = scene.camera;
  const double lens = camera.aperture > 0.0 ? std::max(camera.samples, 1) : 1.0;
  double branches = 0.0;
  for (const SceneObject* object = scene.lists.objects; object != nullptr; object = object->next) {
    const Surface* s = object->surface;
    if (s == nullptr) continue;
    double here = 0.0;
    if (s->reflection > 0.0) {
      here += s->reflection_type == kReflectionFuzzy ? std::max(s->reflection_samples, 0) : 1;
    }
    if (s->refraction > 0.0) here += 1.0;
    branches = std::max(branches, here);
  }
  double tree = 0.0;
  double level = 1.0;
  for (int depth = 0; depth <= kMaxTraceDepth + 1; ++depth) {
    tree += level;
    level *= branches;
  }
  double shadow_rays = 1.0;
  for (const SceneObject* record = scene.lists.lights; record != nullptr; record = record->next) {
    const Light& light = static_cast<const Light&>(*record);
    shadow_rays += light.shadow_type == kShadowSmooth ? std::max(light.samples, 1) : 1;
  }
  const double search = 1.0 + static_cast<double>(scene.lists.object_count) / 16.0;
  return lens * tree * shadow_rays * search;
}

// Rays one pixel may cost before the scene is left untraced: a few seconds under the sanitizers.
constexpr double kMaxRaysPerPixel = 2e5;

void TraceImage(const Scene& scene, double seconds_budget) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds_budget));
  SceneIndex index = BuildSceneIndex(scene.lists.objects);
  RenderView view{&scene, &index, {}};
  Ray primary;
  SetupCamera(scene.camera, scene.settings, view.frame, primary);
  Rand15 random;
  SearchScratch scratch;
  TraceContext trace{view, random, scratch};
  const int width = std::clamp(scene.settings.width, 0, kMaxFuzzImageSide);
  const int height = std::clamp(scene.settings.height, 0, kMaxFuzzImageSide);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (std::chrono::steady_clock::now() > deadline) return;
      Ray ray = primary;
      AimPrimaryRay(view, x, y, ray);
      Color color;
      int depth = 0;
      TracePrimaryRay(trace, ray, &color, &depth);
    }
  }
}

}  // namespace

int RenderFuzzInput(const std::uint8_t* data, std::size_t size, double seconds_budget) {
  MemorySources files;
  SplitFuzzInput(data, size, files);
  Scene scene;
  Console console = Console::Capturing();
  try {
    {
      ParseContext context(scene, console, files);
      if (LoadScene(context, kMainScript) != 0) return kExitMissingBlock;
    }
    scene.settings.width = std::clamp(scene.settings.width, 0, kMaxFuzzImageSide);
    scene.settings.height = std::clamp(scene.settings.height, 0, kMaxFuzzImageSide);
    const bool affordable = RaysPerPixel(scene) <= kMaxRaysPerPixel;
    BuildHierarchy(scene.lists, kDefaultGroupSize);
    if (affordable) TraceImage(scene, seconds_budget);
  } catch (const FatalError& error) {
    return error.exit_status();
  }
  return kExitOk;
}

}  // namespace veltra::fuzzing
