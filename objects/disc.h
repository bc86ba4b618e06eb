// Discs and rings.
#pragma once

#include "objects/object.h"

namespace veltra {

struct ParseContext;

// Reads a block after its keyword and adds the object to the scene.
void ParseDisc(ParseContext& context);
// Reads a block after its keyword and adds the object to the scene.
void ParseRing(ParseContext& context);

}  // namespace veltra
