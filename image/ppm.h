// Binary portable pixmaps ("P6"): a text header, then the rows from the top down, each red,
// green, blue, without padding.
#pragma once

#include <string>

#include "image/writer.h"

namespace veltra {

std::string PpmHeader(int width, int height);

extern const ImageWriter kPpmWriter;

}  // namespace veltra
