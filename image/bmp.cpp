/*
 * Supplies the BMP writer: a size check, a header written ahead of the pixels, and a final pass
 * that writes the buffered rows with their padding. BmpRowSize feeds all three, so the sizes in
 * the header agree with the bytes written.
 */
#include "image/bmp.h"

#include <cstdint>
#include <limits>

namespace veltra {
namespace {

// The file size is a 32-bit field.
bool BmpFits(int width, int height) {
  if (width < 1 || height < 1) return false;
  // Cannot wrap in 64 bits: the largest int width and height give about 1.4e19, below 2^64.
  const std::uint64_t pixel_bytes = BmpRowSize(width) * static_cast<std::uint64_t>(height);
  return pixel_bytes <= std::numeric_limits<std::uint32_t>::max() - kBmpHeaderSize;
}

bool WriteBmpHeader(std::FILE* file, int width, int height) {
  const std::array<std::uint8_t, kBmpHeaderSize> header = BmpHeader(width, height);
  return WriteBytes(file, header.data(), header.size());
}

bool WriteBmpPixels(std::FILE* file, const ImagePixels& image) {
  static constexpr std::uint8_t kPadding[3] = {0, 0, 0};
  const std::size_t padding = static_cast<std::size_t>(BmpRowSize(image.width)) - image.RowSize();
  for (int y = image.height - 1; y >= 0; --y) {
    if (!WriteBytes(file, image.Row(y), image.RowSize())) return false;
    if (!WriteBytes(file, kPadding, padding)) return false;
  }
  return true;
}

}  // namespace

std::uint64_t BmpRowSize(int width) {
  // Rounds up to a multiple of 4: width 5 gives 15 bytes and (15 + 3) / 4 * 4 = 16, while width 4
  // stays at 12.
  return (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
}

std::array<std::uint8_t, kBmpHeaderSize> BmpHeader(int width, int height) {
  const auto pixel_bytes =
      static_cast<std::uint32_t>(BmpRowSize(width) * static_cast<std::uint64_t>(height));
  std::array<std::uint8_t, kBmpHeaderSize> header{};
  header[0] = 'B';
  header[1] = 'M';
  PutLittle32(&header[2], kBmpHeaderSize + pixel_bytes);
  PutLittle32(&header[10], kBmpHeaderSize);
  PutLittle32(&header[14], 40);
  PutLittle32(&header[18], static_cast<std::uint32_t>(width));
  // A positive height means rows stored from the bottom up, the order WriteBmpPixels uses.
  PutLittle32(&header[22], static_cast<std::uint32_t>(height));
  PutLittle16(&header[26], 1);
  PutLittle16(&header[28], 24);
  PutLittle32(&header[34], pixel_bytes);
  return header;
}

const ImageWriter kBmpWriter = {".bmp",         "BMP",         BmpFits,
                                WriteBmpHeader, StoreRowAsBgr, WriteBmpPixels};

}  // namespace veltra
