// 24-bit PNG files, written with libpng when the image is complete.
#pragma once

#include "image/writer.h"

namespace veltra {

extern const ImageWriter kPngWriter;

}  // namespace veltra
