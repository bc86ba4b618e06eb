// PLACEHOLDER until the kind is built.
#include "objects/polygon.h"

#include "scene/parse_context.h"

namespace veltra {

void ParsePolygon(ParseContext& context) { ParseError(context.scanner, " ParsePolygon is not built yet"); }

}  // namespace veltra
