// What every image file format provides: the open, row and close steps over one image buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace veltra {

// A width x height image of three bytes per pixel, row y at offset y x width x 3, row 0 on top.
struct ImagePixels {
  int width = 0;
  int height = 0;
  std::uint8_t* bytes = nullptr;

  std::size_t RowSize() const { return static_cast<std::size_t>(width) * 3; }
  std::uint8_t* Row(int y) { return bytes + RowSize() * static_cast<std::size_t>(y); }
  const std::uint8_t* Row(int y) const { return bytes + RowSize() * static_cast<std::size_t>(y); }
};

// One file format. The header goes out when the file is opened, the pixels when it is closed;
// rows in between only fill the buffer. The write steps return false when a write failed
// (errno says why).
struct ImageWriter {
  const char* extension;  // appended to the output name, with its dot
  const char* name;       // for messages
  bool (*fits)(int width, int height);
  bool (*write_header)(std::FILE* file, int width, int height);
  // Copies a finished row into the buffer; may reorder the bytes of the caller's row.
  void (*store_row)(ImagePixels& image, std::uint8_t* row, int y);
  bool (*write_pixels)(std::FILE* file, const ImagePixels& image);
};

// --- Helpers shared by the formats ---

// Writes all size bytes; false on a short write.
bool WriteBytes(std::FILE* file, const void* data, std::size_t size);
// Store steps: the row's bytes into the buffer at row y, unchanged or as blue, green, red.
void StoreRowAsRgb(ImagePixels& image, std::uint8_t* row, int y);
void StoreRowAsBgr(ImagePixels& image, std::uint8_t* row, int y);
// Pixel step for formats without row padding: every row from the top one down.
bool WriteRowsTopDown(std::FILE* file, const ImagePixels& image);
// Little-endian fields of binary headers.
void PutLittle16(std::uint8_t* at, std::uint32_t value);
void PutLittle32(std::uint8_t* at, std::uint32_t value);

}  // namespace veltra
