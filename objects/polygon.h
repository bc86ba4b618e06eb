// Flat polygons.
#pragma once

#include "objects/object.h"

namespace veltra {

struct ParseContext;

// Reads a block after its keyword and adds the object to the scene.
void ParsePolygon(ParseContext& context);

}  // namespace veltra
