/*
 * Supplies the PPM writer: a text header, then rows in red, green, blue order from the top down.
 */
#include "image/ppm.h"

namespace veltra {
namespace {

bool PpmFits(int width, int height) {
  return width >= 1 && height >= 1;
}

bool WritePpmHeader(std::FILE* file, int width, int height) {
  const std::string header = PpmHeader(width, height);
  return WriteBytes(file, header.data(), header.size());
}

}  // namespace

std::string PpmHeader(int width, int height) {
  char text[64];
  // A 640 x 480 image gives the lines P6, 640 480 and 255, the largest sample value.
  std::snprintf(text, sizeof text, "P6\n%ld %ld\n%d\n", static_cast<long>(width),
                static_cast<long>(height), 255);
  return text;
}

const ImageWriter kPpmWriter = {".ppm",         "PPM",         PpmFits,
                                WritePpmHeader, StoreRowAsRgb, WriteRowsTopDown};

}  // namespace veltra
