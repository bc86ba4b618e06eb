// Uncompressed 24-bit Truevision TGA files with the origin at the top left: an 18-byte header,
// then the rows from the top down, each blue, green, red.
#pragma once

#include <array>
#include <cstdint>

#include "image/writer.h"

namespace veltra {

inline constexpr int kTgaHeaderSize = 18;
// The size fields hold 16 bits.
inline constexpr int kTgaMaxSide = 65535;

std::array<std::uint8_t, kTgaHeaderSize> TgaHeader(int width, int height);

extern const ImageWriter kTgaWriter;

}  // namespace veltra
