/*
 * Supplies the TGA writer: a side limit, a fixed binary header, and rows written from the top
 * down.
 */
#include "image/tga.h"

namespace veltra {
namespace {

bool TgaFits(int width, int height) {
  return width >= 1 && height >= 1 && width <= kTgaMaxSide && height <= kTgaMaxSide;
}

bool WriteTgaHeader(std::FILE* file, int width, int height) {
  const std::array<std::uint8_t, kTgaHeaderSize> header = TgaHeader(width, height);
  return WriteBytes(file, header.data(), header.size());
}

}  // namespace

std::array<std::uint8_t, kTgaHeaderSize> TgaHeader(int width, int height) {
  std::array<std::uint8_t, kTgaHeaderSize> header{};
  header[2] = 2;  // uncompressed true colour
  // The field holds 16 bits, so 65537 would be stored as 1; TgaFits has to be asked first.
  PutLittle16(&header[12], static_cast<std::uint32_t>(width) & 0xFFFF);
  PutLittle16(&header[14], static_cast<std::uint32_t>(height) & 0xFFFF);
  header[16] = 24;
  // Must match WriteRowsTopDown: without this bit readers would show the image upside down.
  header[17] = 0x20;  // origin at the top left
  return header;
}

const ImageWriter kTgaWriter = {".tga",         "TGA",         TgaFits,
                                WriteTgaHeader, StoreRowAsBgr, WriteRowsTopDown};

}  // namespace veltra
