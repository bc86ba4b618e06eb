// Warnings about scenes that load but render other than their author likely meant: a surface
// nothing can light, a stretched picture, a scene with no light at all.
#pragma once

#include <string>

#include "scene/parse_context.h"

namespace veltra {

// Most warnings of a load shown; the rest are counted.
inline constexpr int kMostShownWarnings = 20;

// The place of the block whose keyword the scanner has just read, for a warning made later.
void KeepBlockPlace(ParseContext& context, KeptPlace& place);

// After a surface block: warns when no term of the surface can ever light it.
void CheckSurfaceTerms(ParseContext& context, const KeptPlace& block);

// After the whole load: the camera's ratio against the image, and a scene with no light.
void CheckLoadedScene(ParseContext& context, const std::string& scene_name);

// After the checks: says how many warnings were made but not shown, if any.
void ReportUnshownWarnings(ParseContext& context, const std::string& scene_name);

// Prints a warning placed at place (no line when its path is empty), or only counts it once
// enough have been shown. Throws nothing.
void Warn(ParseContext& context, const KeptPlace& place, std::string message);

}  // namespace veltra
