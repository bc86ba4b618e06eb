// PLACEHOLDER until the kind is built.
#include "objects/disc.h"

#include "scene/parse_context.h"

namespace veltra {

void ParseDisc(ParseContext& context) { ParseError(context.scanner, " ParseDisc is not built yet"); }
void ParseRing(ParseContext& context) { ParseError(context.scanner, " ParseRing is not built yet"); }

}  // namespace veltra
