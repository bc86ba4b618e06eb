// PLACEHOLDER until the loader is built.
#include "scene/loader.h"

#include "scene/parse_context.h"

namespace veltra {

int LoadScene(ParseContext&, const std::string&) { return -1; }

}  // namespace veltra
