// PLACEHOLDER until the kind is built.
#include "objects/plane.h"

#include "scene/parse_context.h"

namespace veltra {

void ParsePlane(ParseContext& context) { ParseError(context.scanner, " ParsePlane is not built yet"); }

}  // namespace veltra
