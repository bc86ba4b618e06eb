// The light block and the light list.
#pragma once

#include "core/console.h"
#include "scene/light.h"
#include "scene/object.h"

namespace veltra {

struct ParseContext;

// Reads a light block after its keyword and puts the light at the head of the light list.
void ParseLight(ParseContext& context);

// Stores a light at the head of the light list, its direction scaled to unit length. When no
// memory is left it says so and returns null: the scene goes on without the light.
Light* CreateLight(ObjectLists& lists, Console& console, const LightFields& fields);

}  // namespace veltra
