#include "scene/keywords.h"

#include <array>
#include <cstddef>

#include "scene/tokens.h"

namespace veltra {

// The order matters: the lookup stops after row 79, so the last three rows are never found
// and read as plain words.
constexpr KeywordRow kKeywordTable[82] = {
    {"camera", kTokenCamera},
    {"light", kTokenLight},
    {"position", kTokenPosition},
    {"direction", kTokenDirection},
    {"target", kTokenTarget},
    {"look_at", kTokenLookAt},
    {"up", kTokenUp},
    {"fov", kTokenFov},
    {"ratio", kTokenRatio},
    {"aperture", kTokenAperture},
    {"focal_length", kTokenFocalLength},
    {"focal_point", kTokenFocalPoint},
    {"samples", kTokenSamples},
    {"camera_samples", kTokenCameraSamples},
    {"camera_index", kTokenCameraIndex},
    {"settings", kTokenSettings},
    {"background", kTokenBackground},
    {"display", kTokenResolution},
    {"resolution", kTokenResolution},
    {"output_type", kTokenOutputType},
    {"output_name", kTokenOutputName},
    {"input_name", kTokenInputName},
    {"antialiasing", kTokenAntialiasing},
    {"jitter", kTokenJitter},
    {"aa_jitter", kTokenJitter},
    {"aa_type", kTokenAntialiasing},
    {"aa_distance", kTokenAaDistance},
    {"haze_color", kTokenHazeColor},
    {"haze_factor", kTokenHazeFactor},
    {"surface", kTokenSurface},
    {"reflection", kTokenReflection},
    {"refraction", kTokenRefraction},
    {"refraction_index", kTokenRefractionIndex},
    {"color", kTokenColor},
    {"ambient", kTokenAmbient},
    {"brilliance", kTokenBrilliance},
    {"roughness", kTokenRoughness},
    {"diffuse", kTokenDiffuse},
    {"specular", kTokenSpecular},
    {"plane", kTokenPlane},
    {"normal", kTokenNormal},
    {"distance", kTokenDistance},
    {"sphere", kTokenSphere},
    {"center", kTokenCenter},
    {"radius", kTokenRadius},
    {"cone", kTokenCone},
    {"base", kTokenBase},
    {"cap", kTokenCap},
    {"base_radius", kTokenBaseRadius},
    {"cap_radius", kTokenCapRadius},
    {"ring", kTokenRing},
    {"internal_radius", kTokenInternalRadius},
    {"external_radius", kTokenExternalRadius},
    {"disc", kTokenDisc},
    {"polygon", kTokenPolygon},
    {"vertex", kTokenVertex},
    {"cylinder", kTokenCylinder},
    {"triangle", kTokenTriangle},
    {"include", kTokenInclude},
    {"declare", kTokenDeclare},
    {"jpeg_quality", kTokenJpegQuality},
    {"patch", kTokenPatch},
    {"smooth_triangle", kTokenSmoothTriangle},
    {"projection_type", kTokenProjectionType},
    {"attenuation_type", kTokenAttenuationType},
    {"shadow_type", kTokenShadowType},
    {"light_type", kTokenLightType},
    {"min_angle", kTokenMinAngle},
    {"max_angle", kTokenMaxAngle},
    {"light_samples", kTokenLightSamples},
    {"reflection_type", kTokenReflectionType},
    {"reflection_samples", kTokenReflectionSamples},
    {"reflection_radius", kTokenReflectionRadius},
    {"global_illumination", kTokenGlobalIllumination},
    {"distribution", kTokenDistribution},
    {"brightness", kTokenBrightness},
    {"hammersley", kTokenHammersley},
    {"halton", kTokenHalton},
    {"modify", kTokenModify},
    {"move", kTokenMove},
    {"rotate", kTokenRotate},
    {"scale", kTokenScale},
};

namespace {

// The searched rows in an open-addressing hash table; a slot holds a row index, or -1.
constexpr std::size_t kSlotCount = 256;  // a power of two, over three times the rows

constexpr std::size_t HashWord(std::string_view word) {
  std::size_t hash = word.size();
  for (const char c : word) hash = hash * 31 + static_cast<unsigned char>(c);
  return hash;
}

using SlotTable = std::array<short, kSlotCount>;

// Where the word's probe sequence reaches its row or an empty slot.
constexpr std::size_t FindSlot(const SlotTable& slots, std::string_view word) {
  std::size_t slot = HashWord(word) & (kSlotCount - 1);
  while (slots[slot] >= 0 && kKeywordTable[slots[slot]].text != word) {
    slot = (slot + 1) & (kSlotCount - 1);
  }
  return slot;
}

// Rows enter in table order and a text already present keeps its earlier row, so a lookup finds
// what a search from the first row would.
constexpr SlotTable MakeSlots() {
  SlotTable slots{};
  slots.fill(-1);
  for (short row = 0; row < kSearchedKeywordRows; ++row) {
    const std::size_t slot = FindSlot(slots, kKeywordTable[row].text);
    if (slots[slot] < 0) slots[slot] = row;
  }
  return slots;
}

}  // namespace

int FindKeywordCode(std::string_view word) {
  static constexpr SlotTable kSlots = MakeSlots();
  const short row = kSlots[FindSlot(kSlots, word)];
  return row >= 0 ? kKeywordTable[row].code : kTokenWord;
}

}  // namespace veltra
