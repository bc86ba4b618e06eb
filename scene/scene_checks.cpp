/*
 * Makes the warnings for scenes that load but render badly, and holds their number shown to a
 * limit. KeepBlockPlace records where a block stands while it is being read; CheckSurfaceTerms
 * notes ambient terms as surfaces go by, and CheckLoadedScene relies on those notes and on the
 * block counts. ReportUnshownWarnings has to come last, since it works from the total that Warn
 * keeps.
 */
#include "scene/scene_checks.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "scene/parse_context.h"

namespace veltra {
namespace {

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

}  // namespace

void KeepBlockPlace(ParseContext& context, KeptPlace& place) {
  place.file = ShownScriptName(context.scanner.source->name());
  // With no script open the path stays empty, and Warn then gives no line.
  place.path = context.open_files.empty() ? std::string() : context.open_files.back();
  place.offset = context.scanner.block_offset;
}

void Warn(ParseContext& context, const KeptPlace& place, std::string message) {
  // Counted before both early returns, so the total includes warnings that are silenced or over
  // the limit; the 21st is the first held back.
  ++context.notes.warnings;
  if (context.diagnostics.warnings == WarningMode::kNone) return;
  if (context.notes.warnings > kMostShownWarnings) return;
  Diagnostic diagnostic;
  diagnostic.severity =
      context.diagnostics.warnings == WarningMode::kError ? Severity::kError : Severity::kWarning;
  diagnostic.file = place.file;
  diagnostic.message = std::move(message);
  if (!place.path.empty()) {
    // Finding the line from the byte offset means reading the script again, so it is left until
    // the warning is sure to be shown. If the script cannot be reopened, the warning goes out
    // without a line.
    const std::unique_ptr<TextStream> text = context.files.Reread(place.path);
    if (text != nullptr) PlaceDiagnostic(diagnostic, LocateOffset(*text, place.offset));
  }
  EmitDiagnostic(context.console, context.diagnostics.format, diagnostic);
}

void CheckSurfaceTerms(ParseContext& context, const KeptPlace& block) {
  const Surface& surface = context.current_surface;
  // Noted ahead of the early return because CheckLoadedScene needs it for surfaces that pass this
  // check.
  if (surface.ambient > 0.0) context.notes.any_ambient = true;
  if (surface.ambient > 0.0 || surface.diffuse > 0.0 || surface.specular > 0.0 ||
      surface.reflection > 0.0 || surface.refraction > 0.0) {
    return;
  }
  Warn(context, block,
       "this surface is black: ambient, diffuse, specular, reflection and refraction are all 0 "
       "(try 'ambient 0.1 diffuse 0.7')");
}

void CheckLoadedScene(ParseContext& context, const std::string& scene_name) {
  const RenderSettings& settings = context.scene.settings;
  const double image_ratio = static_cast<double>(settings.width) / settings.height;
  const double ratio = context.scene.camera.ratio;
  // Allows a difference of one percent: at 640 by 480 a ratio of 1.333 is quiet and a ratio of 1
  // warns. The negated comparison also warns when the ratio is not a number.
  if (!(std::fabs(ratio - image_ratio) <= 0.01 * image_ratio)) {
    Warn(context, context.notes.camera,
         "camera ratio " + Figure(ratio) + " differs from the image's width / height " +
             std::to_string(settings.width) + " / " + std::to_string(settings.height) + " = " +
             Figure(image_ratio) + ": the picture is stretched");
  }
  if (context.counts.light_block_count == 0 && !context.notes.any_ambient) {
    Warn(context, KeptPlace{ShownScriptName(scene_name), "", 0},
         "the scene has no light and no surface with an ambient term: the picture is black");
  }
}

void ReportUnshownWarnings(ParseContext& context, const std::string& scene_name) {
  // 23 warnings leave 3 to report. The line is emitted directly, since Warn would hold it back as
  // one more over the limit.
  const int unshown = context.notes.warnings - kMostShownWarnings;
  if (unshown <= 0 || context.diagnostics.warnings == WarningMode::kNone) return;
  Diagnostic diagnostic;
  diagnostic.severity =
      context.diagnostics.warnings == WarningMode::kError ? Severity::kError : Severity::kWarning;
  diagnostic.file = ShownScriptName(scene_name);
  diagnostic.message =
      std::to_string(unshown) + " more warning" + (unshown == 1 ? "" : "s") + " not shown";
  EmitDiagnostic(context.console, context.diagnostics.format, diagnostic);
}

}  // namespace veltra
