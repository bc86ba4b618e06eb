/*
 * Supplies ready-made steps for an ImageWriter to point to: the store steps copy finished rows
 * into the image buffer, and the pixel step later sends that buffer to the file.
 */
#include "image/writer.h"

#include <cstring>

namespace veltra {

bool WriteBytes(std::FILE* file, const void* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

void StoreRowAsRgb(ImagePixels& image, std::uint8_t* row, int y) {
  std::memcpy(image.Row(y), row, image.RowSize());
}

// Swaps the outer bytes in the caller's own row before copying it, so that row stays blue, green,
// red; storing it a second time would swap it back.
void StoreRowAsBgr(ImagePixels& image, std::uint8_t* row, int y) {
  for (int x = 0; x < image.width; ++x) {
    std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 3;
    const std::uint8_t red = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = red;
  }
  StoreRowAsRgb(image, row, y);
}

bool WriteRowsTopDown(std::FILE* file, const ImagePixels& image) {
  // The rows lie top-down one after another: one write of them all saves a system call per row.
  if (image.height <= 0) return true;
  return WriteBytes(file, image.Row(0), image.RowSize() * static_cast<std::size_t>(image.height));
}

void PutLittle16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

void PutLittle32(std::uint8_t* at, std::uint32_t value) {
  PutLittle16(at, value & 0xFFFF);
  PutLittle16(at + 2, value >> 16);
}

}  // namespace veltra
