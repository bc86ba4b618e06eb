#include "image/png.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace veltra {
namespace {

// libpng takes the row stride as a 32-bit int.
bool PngFits(int width, int height) {
  return width >= 1 && height >= 1 && width <= std::numeric_limits<png_int_32>::max() / 3;
}

// The signature and the header chunk go out with the pixels: libpng writes the file in one pass.
bool WritePngHeader(std::FILE*, int, int) {
  return true;
}

// libpng's simplified interface keeps its error jumps inside the library.
bool WritePngPixels(std::FILE* file, const ImagePixels& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  errno = 0;
  const int written = png_image_write_to_stdio(&png, file, 0, image.bytes,
                                               static_cast<png_int_32>(image.RowSize()), nullptr);
  png_image_free(&png);
  if (written != 0 && std::ferror(file) == 0) return true;
  if (errno == 0) errno = EIO;
  return false;
}

}  // namespace

const ImageWriter kPngWriter = {".png",         "PNG",         PngFits,
                                WritePngHeader, StoreRowAsRgb, WritePngPixels};

}  // namespace veltra
