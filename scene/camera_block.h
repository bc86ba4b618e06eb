// The camera block.
#pragma once

namespace veltra {

struct ParseContext;

// Reads a camera block after its keyword into context.scene.camera, starting from the defaults.
void ParseCamera(ParseContext& context);

}  // namespace veltra
