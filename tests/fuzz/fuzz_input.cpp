#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "app/band_render.h"
#include "app/scene_pack.h"
#include "core/console.h"
#include "core/drawing.h"
#include "core/fatal.h"
#include "core/random.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/scene_index.h"
#include "hierarchy/search.h"
#include "render/camera.h"
#include "render/context.h"
#include "render/random_plan.h"
#include "render/sampler.h"
#include "render/tracer.h"
#include "scene/light.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scene.h"

namespace veltra::fuzzing {
namespace {

constexpr std::string_view kFileMarker = "--- ";

using NamedTexts = std::vector<std::pair<std::string, std::string>>;

// The scripts of bytes in the plain shape: the main script, then a file at each marker line.
NamedTexts SplitAtFileMarkers(std::string_view bytes) {
  NamedTexts scripts;
  std::string name = kMainScript;
  std::string text;
  std::size_t position = 0;
  while (position < bytes.size()) {
    std::size_t end = bytes.find('\n', position);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(position, end - position);
    if (line.substr(0, kFileMarker.size()) == kFileMarker) {
      scripts.emplace_back(std::move(name), std::move(text));
      text.clear();
      name = std::string(line.substr(kFileMarker.size()));
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    } else {
      text.append(line);
    }
    position = end;
  }
  scripts.emplace_back(std::move(name), std::move(text));
  return scripts;
}

// The includes of the tree shape's line of links, one script's worth per file.
std::vector<std::string> TreeIncludes(std::string_view links) {
  if (links.empty()) return {};
  const int count = 1 + static_cast<unsigned char>(links[0]) % kMaxTreeFiles;
  std::vector<std::string> includes(static_cast<std::size_t>(count));
  for (const char link : links.substr(1)) {
    const auto byte = static_cast<unsigned char>(link);
    const int from = (byte >> 4) % count;
    const int to = (byte & 15) % count;
    includes[static_cast<std::size_t>(from)] += "include \"" + TreeFileName(to) + "\"\n";
  }
  return includes;
}

}  // namespace

std::string TreeFileName(int index) {
  return index == 0 ? std::string(kMainScript) : "t" + std::to_string(index) + ".vtr";
}

void SplitFuzzInput(const std::uint8_t* data, std::size_t size, MemorySources& files) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> includes;
  if (bytes.substr(0, kTreeMarker.size()) == kTreeMarker) {
    bytes.remove_prefix(kTreeMarker.size());
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    includes = TreeIncludes(bytes.substr(0, end));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  NamedTexts scripts = SplitAtFileMarkers(bytes);
  // A file of the tree reads its includes first, then any text the bytes give it.
  for (std::size_t index = 0; index < includes.size(); ++index) {
    const std::string name = TreeFileName(static_cast<int>(index));
    std::string text = includes[index];
    for (auto& [script_name, script_text] : scripts) {
      if (script_name == name) {
        text += script_text;
        script_text.clear();
        script_name.clear();
      }
    }
    files.Add(name, std::move(text));
  }
  for (auto& [name, text] : scripts) {
    if (!name.empty()) files.Add(name, std::move(text));
  }
}

int LoadFuzzInput(const std::uint8_t* data, std::size_t size) {
  MemorySources files;
  SplitFuzzInput(data, size, files);
  Scene scene;
  Console console = Console::Capturing();
  ParseContext context(scene, console, files);
  context.read_meshes_with_assimp = false;
  try {
    return LoadScene(context, kMainScript) == 0 ? kExitOk : kExitMissingBlock;
  } catch (const FatalError& error) {
    return error.exit_status();
  }
}

namespace {

// An upper estimate of the rays one primary sample costs: the lens samples, times the rays of a
// full reflection and refraction tree, times one shadow ray per light sample, times a share of
// the objects each search may have to test.
double RaysPerSample(const Scene& scene) {
  const Camera& camera = scene.camera;
  const double lens = camera.aperture > 0.0 ? std::max(camera.samples, 1) : 1.0;
  double branches = 0.0;
  for (const SceneObject* object = scene.lists.objects; object != nullptr; object = object->next) {
    const Surface* s = SurfaceOf(*object);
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

// Primary samples of one image row at most: the adaptive sampler's 5 x 5 grid per pixel.
double SamplesPerRow(const RenderSettings& settings) {
  const double width = settings.width;
  switch (settings.aa_type) {
    case kAaQuick:
      return 2.0 * (width + 1.0);  // the first row also traces the row above
    case kAaAdaptive:
      return 25.0 * width;
    default:
      return width;
  }
}

// Rays one row may cost before the scene is left untraced: a few seconds under the sanitizers,
// so that the row running when the deadline passes still ends well inside the fuzzer's timeout.
constexpr double kMaxRaysPerRow = 5e5;

// A surface that keeps the pixels drawn on it and refuses any outside the image.
class CheckedSurface final : public DrawingSurface {
 public:
  CheckedSurface(int width, int height)
      : width_(width),
        height_(height),
        pixels_(static_cast<std::size_t>(width) * height, kUndrawn) {}
  void SetPixel(int x, int y, std::uint32_t rgb) override {
    if (x < 0 || x >= width_ || y < 0 || y >= height_ || rgb > 0xFFFFFFu) std::abort();
    pixels_[static_cast<std::size_t>(y) * width_ + x] = rgb;
  }
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  bool complete() const {
    return std::find(pixels_.begin(), pixels_.end(), kUndrawn) == pixels_.end();
  }

 private:
  static constexpr std::uint32_t kUndrawn = 0xFFFFFFFFu;  // no screen colour has the top byte
  const int width_;
  const int height_;
  std::vector<std::uint32_t> pixels_;
};

// Takes the samplers' pixels and rows into nothing, checks what the tracer and the samplers
// promise, and ends the band after the row that finds the deadline passed.
class FuzzOutput final : public SamplerOutput {
 public:
  FuzzOutput(const Scene& scene, RowRangeTable& rows,
             std::chrono::steady_clock::time_point deadline)
      : surface_(scene.settings.width, scene.settings.height),
        rows_(rows),
        deadline_(deadline),
        height_(scene.settings.height),
        lens_(scene.camera.aperture > 0.0),
        miss_(scene.settings.haze_factor > 0.0 ? scene.settings.haze_color
                                               : scene.settings.background) {}

  DrawingSurface& window_surface() override { return surface_; }
  DrawingSurface& image_surface() override { return surface_; }
  const CheckedSurface& surface() const { return surface_; }
  // Whether every row came before the deadline.
  bool finished() const { return next_row_ == height_; }

  void FinishRow(std::uint8_t* row, int y) override {
    if (row == nullptr || y != next_row_ || y >= height_) std::abort();
    ++next_row_;
    if (std::chrono::steady_clock::now() > deadline_) rows_[0].end_row = y + 1;
  }

  // Without a lens a sample is one traced ray: never NaN, and capped at 1.0 unless it missed
  // everything and took the background or haze colour as it is.
  void InspectSample(double, double, Color& color) override {
    if (lens_) return;
    const double channels[] = {color.red, color.green, color.blue};
    bool capped = true;
    for (double channel : channels) {
      if (std::isnan(channel)) std::abort();
      capped = capped && channel <= 1.0;
    }
    if (!capped &&
        !(color.red == miss_.red && color.green == miss_.green && color.blue == miss_.blue)) {
      std::abort();
    }
  }

 private:
  CheckedSurface surface_;
  RowRangeTable& rows_;
  const std::chrono::steady_clock::time_point deadline_;
  const int height_;
  const bool lens_;   // several lens rays make each sample: their mean may be anything
  const Color miss_;  // the colour of a ray that meets nothing
  int next_row_ = 0;
};

// The rows of a render whose pixels are checked on its surfaces alone.
class IgnoredRows final : public RowReceiver {
 public:
  void TakeRow(std::uint8_t*, int, int) override {}
};

// The image rendered in bands on the plan's number of threads.
std::vector<std::uint32_t> RenderBands(const RenderView& view, SamplerFunction sampler,
                                       const BandPlan& plan) {
  const RenderSettings& settings = view.scene->settings;
  CheckedSurface window(settings.width, settings.height);
  CheckedSurface image(settings.width, settings.height);
  IgnoredRows rows;
  Console console = Console::Capturing();
  RenderStatistics statistics;
  RenderInBands(view, sampler, plan, RenderTargets{window, image, rows, console}, statistics);
  if (!window.complete() || window.pixels() != image.pixels()) std::abort();
  return window.pixels();
}

// Aborts unless the image comes out the same in bands on two threads: as the one-band render
// did, since the bands jump their random streams to where one stream drawn from the top would
// be; or, for a scene whose draws depend on what the rays hit, as on one thread when every row
// has a stream of its own.
void CompareWithBands(const RenderView& view, SamplerFunction sampler, int band_rows,
                      const CheckedSurface& one_band) {
  const RandomPlan random = PlanRandomDraws(*view.scene, *view.index);
  if (random.use != RandomUse::kDependsOnHits) {
    const BandPlan bands{.random = random,
                         .row_streams = false,
                         .threads = 2,
                         .rows = BandRows{.most = band_rows, .least = 1}};
    if (RenderBands(view, sampler, bands) != one_band.pixels()) std::abort();
    return;
  }
  const BandPlan rows_alone{
      .random = random, .row_streams = true, .threads = 1, .rows = BandRows{}};
  BandPlan rows_shared = rows_alone;
  rows_shared.threads = 2;
  if (RenderBands(view, sampler, rows_alone) != RenderBands(view, sampler, rows_shared)) {
    std::abort();
  }
}

// Renders with the scene's sampler into memory; when that ends in time, every pixel must have
// been drawn, and the image must not change when rendered in bands.
using Pieces = std::vector<std::vector<std::uint8_t>>;

Pieces PackedPieces(const Scene& scene, std::size_t piece_bytes) {
  Pieces pieces;
  PackScene(
      scene,
      [&](std::vector<std::uint8_t>& piece) {
        pieces.push_back(piece);
        return true;
      },
      piece_bytes);
  return pieces;
}

UnpackResult UnpackPieces(const Pieces& pieces, Scene& scene) {
  std::size_t taken = 0;
  const UnpackResult result = UnpackScene(
      [&](std::vector<std::uint8_t>& piece) {
        if (taken == pieces.size()) return false;
        piece = pieces[taken++];
        return true;
      },
      scene);
  return result;
}

[[noreturn]] void PackFault(const char* what) {
  std::fprintf(stderr, "scene pack: %s\n", what);
  std::abort();
}

// The scene as another rank of a shared render gets it: packed in pieces of a size the input
// chooses and unpacked. Aborts unless the copy packs to the same bytes, and unless the stream
// with one byte changed (at a place the input chooses) is refused.
std::unique_ptr<Scene> ThroughPack(const Scene& scene, std::size_t choice) {
  const Pieces pieces = PackedPieces(scene, 16 + choice % 700);
  auto copy = std::make_unique<Scene>();
  if (UnpackPieces(pieces, *copy) != UnpackResult::kUnpacked) PackFault("a whole stream refused");
  if (PackedPieces(*copy, 16 + choice % 700) != pieces) PackFault("the copy packs differently");
  Pieces damaged = pieces;
  std::vector<std::uint8_t>& piece = damaged[choice % damaged.size()];
  piece[(choice / 7) % piece.size()] ^= static_cast<std::uint8_t>(1 + choice % 255);
  Scene refused;
  if (UnpackPieces(damaged, refused) == UnpackResult::kUnpacked) PackFault("damage unnoticed");
  return copy;
}

void SampleImage(const Scene& scene, double seconds_budget, int band_rows) {
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds_budget));
  const SamplerFunction sampler = SamplerFor(scene.settings.aa_type);
  if (sampler == nullptr) return;
  SceneIndex index = BuildSceneIndex(scene.lists.objects);
  RenderView view{&scene, &index, {}, {}};
  SetupView(view);
  Rand15 random;
  SearchScratch scratch;
  TraceContext trace{view, random, scratch};
  RowRangeTable rows{{0, scene.settings.height}};
  FuzzOutput output(scene, rows, start + budget);
  Console console = Console::Capturing();
  sampler(
      SamplerJob{.trace = trace, .rows = rows, .index = 0, .output = output, .console = console});
  if (!output.finished()) return;
  if (!output.surface().complete()) std::abort();
  // Only when the renders to compare surely fit in what is left of the budget.
  if (std::chrono::steady_clock::now() - start < budget / 5) {
    CompareWithBands(view, sampler, band_rows, output.surface());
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
      context.read_meshes_with_assimp = false;
      if (LoadScene(context, kMainScript) != 0) return kExitMissingBlock;
    }
    scene.settings.width = std::clamp(scene.settings.width, 0, kMaxFuzzImageSide);
    scene.settings.height = std::clamp(scene.settings.height, 0, kMaxFuzzImageSide);
    const bool affordable = RaysPerSample(scene) * SamplesPerRow(scene.settings) <= kMaxRaysPerRow;
    BuildHierarchy(scene.lists, kDefaultGroupSize);
    // The bands' height comes from the input too, so that every split gets its turn.
    const std::unique_ptr<Scene> copy = ThroughPack(scene, size);
    if (affordable) SampleImage(*copy, seconds_budget, 1 + static_cast<int>(size % 5));
  } catch (const FatalError& error) {
    return error.exit_status();
  }
  return kExitOk;
}

}  // namespace veltra::fuzzing
