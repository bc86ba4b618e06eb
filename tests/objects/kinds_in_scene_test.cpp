/*
 * Loads whole scripts from in-memory files through LoadScene, to check how block keywords,
 * parsers, counters and the object list work together. The first test loads a scene of several
 * kinds, compares the counters, then walks the linked list from its newest object to its end. The
 * second checks that a failure inside a block is reported with its message and script line.
 */
#include <gtest/gtest.h>

#include <string>

#include "objects/cone.h"
#include "objects/disc.h"
#include "objects/plane.h"
#include "objects/sphere.h"
#include "scene/loader.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ParseFixture;

TEST(KindsInAScene, EveryBlockReachesItsParserAndCounter) {
  ParseFixture fixture;
  fixture.files.Add("scene.vtr",
                    "camera { position <0 -5 0> look_at <0 0 0> }\n"
                    "settings { output_type \"ppm\" output_name \"out\" }\n"
                    "surface { color 1 0 0 }\n"
                    "sphere { center <0 0 0> radius 1 }\n"
                    "plane { normal <0 0 1> distance -1 }\n"
                    "disc { center <0 0 2> normal <0 0 1> radius 1 }\n"
                    "ring { center <0 0 3> normal <0 0 1> internal_radius 1 external_radius 2 }\n"
                    "ring { center <0 0 4> normal <0 1 0> internal_radius 2 external_radius 1 }\n"
                    "cone { base <2 0 0> base_radius 1 cap <2 2 0> cap_radius 0 }\n"
                    "cylinder { base <-2 0 0> cap <-2 2 0> radius 0.5 }\n"
                    "cylinder { base <-2 0 0> cap <-2 0 0> radius 0.5 }\n");
  // Everything below reads the loaded scene, so a failed load must stop the test here.
  ASSERT_EQ(LoadScene(fixture.context, "scene.vtr"), 0);
  const LoadCounts& counts = fixture.context.counts;
  EXPECT_EQ(counts.sphere, 1);
  EXPECT_EQ(counts.plane, 1);
  EXPECT_EQ(counts.disc, 1);
  EXPECT_EQ(counts.ring, 2);
  EXPECT_EQ(counts.cone, 1);
  EXPECT_EQ(counts.cylinder, 2);
  // The counters above add up to the list's total: 1 + 1 + 1 + 2 + 1 + 2 = 8.
  EXPECT_EQ(fixture.scene.lists.object_count, 8);
  // Newest first, each with the script's surface.
  const int expected_kinds[] = {KIND_CONE, KIND_CONE, KIND_CONE,  KIND_DISC,
                                KIND_DISC, KIND_DISC, KIND_PLANE, KIND_SPHERE};
  // Cylinders are stored as KIND_CONE and rings as KIND_DISC, so the walk cannot tell them from
  // cones and discs; only the counters do. The three leading KIND_CONE entries are the two
  // cylinders and the cone, read backwards from the script.
  const SceneObject* object = fixture.scene.lists.objects;
  for (const int kind : expected_kinds) {
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->kind, kind);
    ASSERT_NE(SurfaceOf(*object), nullptr);
    EXPECT_EQ(SurfaceOf(*object)->color.red, 1.0);
    object = object->next;
  }
  // A null after the eighth object shows that the list holds nothing beyond those expected.
  EXPECT_EQ(object, nullptr);
}

TEST(KindsInAScene, AnErrorInABlockCarriesTheScriptLine) {
  ParseFixture fixture;
  fixture.files.Add("scene.vtr",
                    "surface { color 1 0 0 }\n"
                    "plane { normal <0 0 1> distance -1 }\n"
                    "cone { base <2 0 0> base_radius 1\n"
                    "       cap <2 2 0> radius 0 }\n");
  testing::ExpectScriptError([&] { LoadScene(fixture.context, "scene.vtr"); },
                             " Unkown parameter in cone structure", 4);
}

}  // namespace
}  // namespace veltra
