// PLACEHOLDER until the kind is built.
#include "objects/cone.h"

#include "scene/parse_context.h"

namespace veltra {

void ParseCone(ParseContext& context) { ParseError(context.scanner, " ParseCone is not built yet"); }
void ParseCylinder(ParseContext& context) { ParseError(context.scanner, " ParseCylinder is not built yet"); }

}  // namespace veltra
