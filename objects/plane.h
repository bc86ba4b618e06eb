// One-sided infinite plane.
#pragma once

#include "objects/object.h"

namespace veltra {

struct ParseContext;

// Reads a block after its keyword and adds the object to the scene.
void ParsePlane(ParseContext& context);

}  // namespace veltra
