// Reading a scene script and the scripts it includes.
#pragma once

#include <string>

namespace veltra {

struct ParseContext;

// Reads the script name (and everything it includes) into context.scene, then checks for the
// camera, settings and surface blocks and prints the statistics. Returns 0, or -1 when a block
// is missing (its message already printed). Script errors throw ScriptError.
int LoadScene(ParseContext& context, const std::string& name);

}  // namespace veltra
