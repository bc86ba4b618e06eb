#include "objects/kind_test_support.h"

namespace veltra::testing {

const SceneObject& ParseBlock(ParseFixture& fixture, BlockParser parse, const std::string& text) {
  fixture.Feed(text);
  const long count_before = fixture.scene.lists.object_count;
  parse(fixture.context);
  EXPECT_EQ(fixture.scene.lists.object_count, count_before + 1);
  if (fixture.scene.lists.objects == nullptr) throw std::logic_error("the block made no object");
  return *fixture.scene.lists.objects;
}

void ExpectBlockError(BlockParser parse, const BlockErrorCase& error) {
  SCOPED_TRACE("block: " + error.text);
  ParseFixture fixture;
  fixture.Feed(error.text);
  ExpectScriptError([&] { parse(fixture.context); }, error.message, error.line);
  EXPECT_EQ(fixture.scene.lists.objects, nullptr);
}

}  // namespace veltra::testing
