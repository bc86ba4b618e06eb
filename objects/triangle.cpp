// PLACEHOLDER until the kind is built.
#include "objects/triangle.h"

#include "scene/parse_context.h"

namespace veltra {

void ParseTriangle(ParseContext& context) { ParseError(context.scanner, " ParseTriangle is not built yet"); }

}  // namespace veltra
