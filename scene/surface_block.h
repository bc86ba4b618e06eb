// The surface block: the look of the objects that follow it.
#pragma once

namespace veltra {

struct ParseContext;

// Reads a surface block after its keyword, starting from the surface defaults, makes it the
// current surface and counts it.
void ParseSurface(ParseContext& context);

}  // namespace veltra
