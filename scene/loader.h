// Reading a scene script and the scripts it includes.
#pragma once

#include <cstddef>
#include <string>

namespace veltra {

struct ParseContext;

// Deepest nesting of included scripts, the outermost script counted as the first.
inline constexpr std::size_t kMaxIncludeDepth = 64;

// Most include directives one load may open, counted over all its scripts: files that include
// each other twice over would otherwise open an exponential number of times.
inline constexpr long kMaxIncludeOpenings = 65536;

// Reads the script name (and everything it includes) into context.scene, then checks for the
// camera, settings and surface blocks and prints the statistics. Returns 0, or -1 when a block
// is missing (its message already printed). Script errors throw ScriptError.
int LoadScene(ParseContext& context, const std::string& name);

// Reads one script, opened by the name as given, and hands each top-level block to its parser.
// Returns 0 at its end; errors throw ScriptError.
int ParseSceneFile(ParseContext& context, const std::string& name);

}  // namespace veltra
