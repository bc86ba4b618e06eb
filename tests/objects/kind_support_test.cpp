/*
 * Exercises three helpers shared by the object parsers: adding a created object to the scene,
 * normalizing a vector of extreme size, and printing formatted text with a character count. The
 * AddCreatedObject tests pass a creating lambda and then look at the head of the fixture's object
 * list, for success and for a failed allocation. The others compare returned values directly.
 */
#include "objects/kind_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "objects/sphere.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ParseFixture;

TEST(AddCreatedObject, GivesTheNewObjectTheCurrentSurface) {
  ParseFixture fixture;
  // 0.75 has an exact binary form, so the stored value can be compared with EXPECT_EQ.
  fixture.context.current_surface.diffuse = 0.75;
  AddCreatedObject(fixture.context, [](ObjectLists& lists) {
    return CreateSphere(lists, {0.0, 0.0, 0.0}, 1.0);
  });
  ASSERT_NE(fixture.scene.lists.objects, nullptr);
  ASSERT_NE(SurfaceOf(*fixture.scene.lists.objects), nullptr);
  EXPECT_EQ(SurfaceOf(*fixture.scene.lists.objects)->diffuse, 0.75);
}

TEST(AddCreatedObject, RunningOutOfMemoryIsAScriptError) {
  ParseFixture fixture;
  fixture.Feed("\n\n");
  NextToken(fixture.scanner);  // to the end, on line 3
  testing::ExpectScriptError(
      [&] {
        // The lambda never returns, so its return type must be spelled out; it would otherwise be
        // deduced as void.
        AddCreatedObject(fixture.context,
                         [](ObjectLists&) -> SceneObject* { throw std::bad_alloc(); });
      },
      " memory allocation failed", 3);
  EXPECT_EQ(fixture.scene.lists.objects, nullptr);
}

struct UnitVectorCase {
  const char* name;
  Vector input;
  Vector expected;
};

TEST(UnitVector, ScalesEveryFiniteDirectionToUnitLength) {
  const double h = std::sqrt(0.5);
  // Squaring 1e-200 gives 0 and squaring 1e200 gives infinity in a double, so a plain square root
  // of the summed squares fails for both. 3e-160 squared is about 9e-320, a subnormal with few
  // digits left, which would spoil the 0.6 and 0.8.
  const UnitVectorCase cases[] = {
      {"ordinary", {3.0, 0.0, 4.0}, {3.0 * (1.0 / 5.0), 0.0, 4.0 * (1.0 / 5.0)}},
      {"squares underflow", {-1e-200, 0.0, 0.0}, {-1.0, 0.0, 0.0}},
      {"subnormal squares", {0.0, 3e-160, 4e-160}, {0.0, 0.6, 0.8}},
      {"squares overflow", {1e200, 1e200, 0.0}, {h, h, 0.0}},
      {"zero stays zero", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
  };
  for (const UnitVectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Vector v = UnitVector(c.input);
    EXPECT_NEAR(v.x, c.expected.x, 1e-15);
    EXPECT_NEAR(v.y, c.expected.y, 1e-15);
    EXPECT_NEAR(v.z, c.expected.z, 1e-15);
  }
  // In the ordinary range the result is Normalize's, to the bit.
  Vector normalized{0.3, -0.7, 1.9};
  Normalize(normalized);
  EXPECT_EQ(UnitVector({0.3, -0.7, 1.9}), normalized);
}

TEST(PrintFormatted, ReturnsTheNumberOfCharactersWritten) {
  Console console = Console::Capturing();
  // Seven characters: three for 0.5, one for the bar, two for 42 and one for the newline.
  EXPECT_EQ(PrintFormatted(console, "%g|%d\n", 0.5, 42), 7);
  EXPECT_EQ(console.output(), "0.5|42\n");
}

}  // namespace
}  // namespace veltra
