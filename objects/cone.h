// Open cones and cylinders.
#pragma once

#include "objects/object.h"

namespace veltra {

struct ParseContext;

// Reads a block after its keyword and adds the object to the scene.
void ParseCone(ParseContext& context);
// Reads a block after its keyword and adds the object to the scene.
void ParseCylinder(ParseContext& context);

}  // namespace veltra
