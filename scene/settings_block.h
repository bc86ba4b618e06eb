// The settings block.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltra {

struct ParseContext;

// Largest image buffer a settings block may ask for: width x height x 3 bytes. It keeps every
// byte count of the writers (a BMP file size is 32-bit) and every row offset within int range.
inline constexpr std::int64_t kMaxImageBytes = std::int64_t{1} << 31;
// A TGA header holds the width and the height in 16 bits each.
inline constexpr int kMaxTgaSide = 65535;
// libpng refuses to write a PNG wider or higher than this (its default user limit).
inline constexpr int kMaxPngSide = 1000000;

// Whether word names a parameter of the settings block.
bool IsSettingsParameter(std::string_view word);

// Reads a settings block after its keyword into context.scene.settings, starting from the
// defaults.
void ParseSettings(ParseContext& context);

}  // namespace veltra
