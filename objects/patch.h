// Patches and smooth triangles.
#pragma once

#include "objects/object.h"

namespace veltra {

struct ParseContext;

// Reads a block after its keyword and adds the object to the scene.
void ParsePatch(ParseContext& context);

}  // namespace veltra
