// The window system's one font: 5 x 7 pixel glyphs for printable ASCII, in 6 x 8 cells.
#pragma once

#include <cstdint>

namespace veltra {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kCellWidth = 6;   // glyph plus one column of spacing
inline constexpr int kCellHeight = 8;  // glyph plus one row of spacing

// Rows of the glyph for a character, top row first; bit 4 of a row is its leftmost pixel.
// Characters outside printable ASCII get a hollow box.
const std::uint8_t* GlyphRows(char character);

}  // namespace veltra
