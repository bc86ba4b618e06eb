// PLACEHOLDER until the kind is built.
#include "objects/patch.h"

#include "scene/parse_context.h"

namespace veltra {

void ParsePatch(ParseContext& context) { ParseError(context.scanner, " ParsePatch is not built yet"); }

}  // namespace veltra
