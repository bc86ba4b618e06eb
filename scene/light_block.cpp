// PLACEHOLDER until the light block is built.
#include "scene/light_block.h"

#include "scene/parse_context.h"

namespace veltra {

void ParseLight(ParseContext& context) { ParseError(context.scanner, " ParseLight is not built yet"); }

}  // namespace veltra
