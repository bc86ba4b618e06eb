// Helpers for the tests of the object kinds: running a block parser on a script and reading the
// object it made.
#pragma once

#include <string>

#include "core/ray.h"
#include "objects/object.h"
#include "support/test_support.h"

namespace veltra::testing {

using BlockParser = void (*)(ParseContext& context);

// A block that must fail: its text after the keyword, the message and the line of the failure.
struct BlockErrorCase {
  std::string text;
  std::string message;
  int line;
};

// Feeds text to the fixture and runs the parser, as the loader does after the block's keyword.
// Returns the object that the block put at the head of the object list.
const SceneObject& ParseBlock(ParseFixture& fixture, BlockParser parse, const std::string& text);

// Runs the parser on the case's text in a fresh fixture and checks its script error.
void ExpectBlockError(BlockParser parse, const BlockErrorCase& error);

}  // namespace veltra::testing
