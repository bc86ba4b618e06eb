// Uncompressed 24-bit Windows bitmaps: a 54-byte header, then the rows from the bottom up,
// each blue, green, red and padded with zero bytes to a multiple of 4.
#pragma once

#include <array>
#include <cstdint>

#include "image/writer.h"

namespace veltra {

inline constexpr int kBmpHeaderSize = 54;

// Bytes of one row in the file, padding included.
std::uint64_t BmpRowSize(int width);
std::array<std::uint8_t, kBmpHeaderSize> BmpHeader(int width, int height);

extern const ImageWriter kBmpWriter;

}  // namespace veltra
