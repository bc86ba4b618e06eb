/*
 * Runs the parsers and operations of object kinds and compares what they leave behind with
 * expected values. The block helpers feed script text to a ParseFixture, call the parser directly
 * and inspect the object list, store and counters. The ray and print helpers go through the
 * object's operation table, and CheckRandomInstances repeats CheckRandomRays over freshly made
 * objects. Failures are reported through gtest, so callers see them as failures of the running
 * test.
 */
#include "objects/kind_test_support.h"

#include <stdexcept>

namespace veltra::testing {
namespace {

// How many object blocks of any kind the counters hold.
long ObjectBlockCount(const LoadCounts& counts) {
  return counts.sphere + counts.ring + counts.plane + counts.cone + counts.cylinder + counts.disc +
         counts.polygon + counts.triangle + counts.patch;
}

}  // namespace

const SceneObject& ParseBlock(ParseFixture& fixture, BlockParser parse, const std::string& text) {
  fixture.Feed(text);
  const long count_before = fixture.scene.lists.object_count;
  parse(fixture.context);
  EXPECT_EQ(fixture.scene.lists.object_count, count_before + 1);
  // The EXPECT above lets execution continue, and a reference cannot be made from a null head, so
  // an exception ends the test here.
  if (fixture.scene.lists.objects == nullptr) throw std::logic_error("the block made no object");
  return *fixture.scene.lists.objects;
}

void ExpectBlockError(BlockParser parse, const BlockErrorCase& error) {
  SCOPED_TRACE("block: " + error.text);
  ParseFixture fixture;
  fixture.Feed(error.text);
  // The fixture is new, so the zeros checked after this call are absolute: whatever the parser
  // took before failing would show up in them.
  ExpectScriptError([&] { parse(fixture.context); }, error.message, error.line);
  EXPECT_EQ(fixture.scene.lists.objects, nullptr);
  EXPECT_EQ(fixture.scene.lists.object_count, 0);
  EXPECT_EQ(fixture.scene.lists.store.bytes_used(), 0u);
  EXPECT_EQ(ObjectBlockCount(fixture.context.counts), 0);
}

void ExpectRayCases(const SceneObject& object, std::span<const RayCase> cases,
                    const RayChecks& checks) {
  // Unlikely starting values, so that a write to the record on a miss shows up under kUntouched.
  const Hit before{-7.0, 7, nullptr};
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    Hit hit = before;
    // The direction goes in without normalizing, so expected distances are in units of its length.
    // An ASSERT leaves the function at the first wrong answer, and the remaining cases are not
    // run.
    ASSERT_EQ(object.operations->intersect(object, {c.origin, c.direction}, hit), c.hit);
    if (c.hit) {
      EXPECT_NEAR(hit.distance, c.distance, checks.tolerance);
      EXPECT_EQ(hit.entering, checks.entering);
      EXPECT_EQ(hit.object, &object);
    } else if (checks.on_miss == MissRecord::kEnteringCleared) {
      EXPECT_EQ(hit.entering, 0);
    } else if (checks.on_miss == MissRecord::kUntouched) {
      EXPECT_EQ(hit.distance, before.distance);
      EXPECT_EQ(hit.entering, before.entering);
      EXPECT_EQ(hit.object, before.object);
    }
  }
}

void ExpectPrint(const SceneObject& object, const std::string& expected) {
  Console console = Console::Capturing();
  const int written = object.operations->print(object, console);
  EXPECT_EQ(console.output(), expected);
  EXPECT_EQ(written, static_cast<int>(expected.size()));
}

PropertyReport CheckRandomInstances(int instances, double extent, int rays, Rand15& random,
                                    const InstanceMaker& make) {
  PropertyReport total;
  for (int instance = 0; instance < instances; ++instance) {
    SCOPED_TRACE(::testing::Message() << "instance " << instance);
    // Each instance gets its own lists, which live until its rays are done; the generator carries
    // on from one instance to the next.
    ObjectLists lists;
    const RandomInstance made = make(instance, lists, random);
    const PropertyReport report =
        CheckRandomRays(*made.object, made.residual, extent, rays, random);
    total.hits += report.hits;
    total.rays += report.rays;
  }
  return total;
}

}  // namespace veltra::testing
