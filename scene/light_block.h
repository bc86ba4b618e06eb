// The light block and the light list.
#pragma once

namespace veltra {

struct ParseContext;

// Reads a light block after its keyword and puts the light at the head of the light list.
void ParseLight(ParseContext& context);

}  // namespace veltra
