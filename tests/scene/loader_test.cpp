/*
 * Checks LoadScene from the opening of a script to the final statistics, including nested includes
 * and repeated loads. Scripts are fetched by name from a SourceProvider: usually the fixture's
 * in-memory files, otherwise a directory or a provider that fails. The result is 0 for a complete
 * scene and -1 with a console message when a required block is absent, while faults in a script or
 * its files throw a ScriptError. Block counts restart at each load, objects stay in the scene, and
 * declarations are dropped once a scene is complete.
 */
#include "scene/loader.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "objects/sphere.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ExpectScriptError;
using testing::ParseFixture;
using testing::TempDir;

// Each of these blocks is exactly one line including its newline. The tests that expect a line
// number count on that when they join the blocks.
const std::string kCamera = "camera { position <0 -5 0> look_at <0 0 0> }\n";
const std::string kSettings = "settings { output_type \"ppm\" output_name \"out\" }\n";
const std::string kSurface = "surface { color 1 0 0 }\n";
const std::string kSphere = "sphere { center <0 0 0> radius 1 }\n";

// Builds the whole closing report, tabs and newlines included. All other counts are fixed at 0, so
// it fits only scenes made of spheres and surfaces.
std::string Statistics(int spheres, int surfaces) {
  return "\n\n Number of sphere(s):\t\t" + std::to_string(spheres) +
         "\n Number of ring(s):\t\t0\n Number of plane(s):\t\t0\n Number of cone(s):\t\t0\n"
         " Number of cylinder(s):\t\t0\n Number of disc(s):\t\t0\n Number of polygon(s):\t\t0\n"
         " Number of triangle(s):\t\t0\n Number of patch(es):\t\t0\n Number of surface(s):\t\t" +
         std::to_string(surfaces) + "\n Number of light(s):\t\t0\n";
}

// Reads scripts from a directory, as if it were the working directory.
class DirectorySources final : public SourceProvider {
 public:
  explicit DirectorySources(std::string dir) : dir_(std::move(dir)) {}
  bool Load(const std::string& path, std::string& text) override {
    // The directory is added only for the lookup. Messages still show the path as the script wrote
    // it.
    return files_.Load(dir_ + "/" + path, text);
  }

 private:
  std::string dir_;
  FileSources files_;
};

// Stands for a shortage of memory while a script is being read, without having to use up any.
class ExhaustedSources final : public SourceProvider {
 public:
  bool Load(const std::string&, std::string&) override { throw std::bad_alloc(); }
};

TEST(Loader, EmptyScriptLacksTheCamera) {
  ParseFixture fixture;
  fixture.files.Add("scene.vtr", "");
  // An incomplete scene is a return value and a console message, not an exception.
  EXPECT_EQ(LoadScene(fixture.context, "scene.vtr"), -1);
  EXPECT_EQ(fixture.console.output(), "\n Parsing scene.vtr Missing camera!");
}

TEST(Loader, EachMissingBlockInOrder) {
  // Only the first missing block is named, in the order camera, settings, surface: a script with
  // just a surface lacks two blocks but reports the camera. A sphere without a surface parses, and
  // the gap is noticed only at the end.
  const struct {
    std::string script;
    const char* message;
  } cases[] = {
      {kSettings + kSurface, " Missing camera!"},
      {kCamera + kSurface, " Missing settings!"},
      {kCamera + kSettings + kSphere, " Missing surface!"},
      {kSurface, " Missing camera!"},
  };
  for (const auto& c : cases) {
    ParseFixture fixture;
    fixture.files.Add("s.vtr", c.script);
    EXPECT_EQ(LoadScene(fixture.context, "s.vtr"), -1);
    EXPECT_EQ(fixture.console.output(), std::string("\n Parsing s.vtr") + c.message);
  }
}

TEST(Loader, CompleteSceneWithoutLightWarnsAndPrintsTheStatistics) {
  ParseFixture fixture;
  // Three spheres and two surface blocks give different counts, so mixing up the two numbers would
  // show. A scene without lights still succeeds, with a warning.
  fixture.files.Add("s.vtr",
                    kCamera + kSettings + kSurface + kSphere + kSurface + kSphere + kSphere);
  EXPECT_EQ(LoadScene(fixture.context, "s.vtr"), 0);
  EXPECT_EQ(fixture.console.output(),
            "\n Parsing s.vtr Warning: scene doesn't contain any light." + Statistics(3, 2));
  EXPECT_EQ(fixture.scene.lists.object_count, 3);
}

TEST(Loader, EachObjectKeepsTheSurfaceBeforeIt) {
  ParseFixture fixture;
  fixture.files.Add("s.vtr", kCamera + kSettings + "sphere { center <0 0 0> radius 1 }\n" +
                                 "surface { ambient 0.1 }\n" + kSphere +
                                 "surface { ambient 0.2 }\n" + kSphere + kSphere);
  // The walk below follows three next pointers without checking them, so it must not run after a
  // failed load.
  ASSERT_EQ(LoadScene(fixture.context, "s.vtr"), 0);
  // New objects go to the front of the list, so its head is the last sphere of the script.
  const SceneObject* fourth = fixture.scene.lists.objects;
  const SceneObject* third = fourth->next;
  const SceneObject* second = third->next;
  const SceneObject* first = second->next;
  EXPECT_EQ(SurfaceOf(*first)->ambient, 0.0);  // before any surface block: the defaults
  EXPECT_EQ(SurfaceOf(*first)->reflection_samples, 10);
  EXPECT_EQ(SurfaceOf(*second)->ambient, 0.1);
  EXPECT_EQ(SurfaceOf(*third)->ambient, 0.2);
  // These compare pointers: spheres behind the same surface block share one surface object, and
  // every new block creates another.
  EXPECT_EQ(SurfaceOf(*fourth), SurfaceOf(*third));
  EXPECT_NE(SurfaceOf(*third), SurfaceOf(*second));
}

TEST(Loader, UnknownTopLevelTerm) {
  const struct {
    const char* text;
    const char* report;
  } cases[] = {
      {"radius", "\n Scene parser returned error: 502 'radius'\n"},
      {"modify", "\n Scene parser returned error: 1000 'modify'\n"},
      {"move", "\n Scene parser returned error: 0 'move'\n"},
      {"12", "\n Scene parser returned error: 1 '12'\n"},
      {"99999999999", "\n Scene parser returned error: 1 '99999999999'\n"},
      {"}", "\n Scene parser returned error: 11 ''\n"},
  };
  for (const auto& c : cases) {
    ParseFixture fixture;
    fixture.files.Add("s.vtr", std::string("\n") + c.text);
    ExpectScriptError([&] { LoadScene(fixture.context, "s.vtr"); }, " Unkown term", 2);
    // The offending token is printed on the console, while the exception carries the general
    // message and the line.
    EXPECT_EQ(fixture.console.output(), std::string("\n Parsing s.vtr") + c.report);
  }
}

TEST(Loader, MissingScript) {
  ParseFixture fixture;
  try {
    LoadScene(fixture.context, "none.vtr");
    ADD_FAILURE();
  } catch (const ScriptError& error) {
    EXPECT_EQ(error.text(), "\n Scene file: none.vtr could no be opened\n");
    EXPECT_EQ(error.exit_status(), 255);
  }
  // The "Parsing" line is printed only after the script has been opened, so a missing one leaves
  // the console empty.
  EXPECT_EQ(fixture.console.output(), "");
}

TEST(Loader, LineCountRunsAcrossIncludedFiles) {
  ParseFixture fixture;
  fixture.files.Add("main.vtr", kCamera + "include \"inner.vtr\"\n" + kSettings);
  // The word x stands where ambient needs a decimal, which places the error inside the included
  // file.
  fixture.files.Add("inner.vtr", "; inner\n\nsurface {\n ambient x }\n");
  // One full line of main.vtr before the include, then the error on line 4 of inner.vtr.
  ExpectScriptError([&] { LoadScene(fixture.context, "main.vtr"); }, " Decimal value expected", 5);
  EXPECT_EQ(fixture.console.output(), "\n Parsing main.vtr\n Parsing inner.vtr");
}

TEST(Loader, ReadingGoesOnAfterTheInclude) {
  ParseFixture fixture;
  fixture.files.Add("main.vtr", "include \"a.vtr\" " + kSettings + "\n\nsphere {}");
  fixture.files.Add("a.vtr", kCamera + "include \"b.vtr\"\n" + kSurface);
  fixture.files.Add("b.vtr", "declare \"x\" color 0 0 0\n");
  ExpectScriptError([&] { LoadScene(fixture.context, "main.vtr"); },
                    " error in sphere structure declaration", 8);
  // Each count of 1 shows that a block was read once, neither skipped nor repeated on the return
  // from an include. The declaration is still there because the load did not complete.
  EXPECT_EQ(fixture.context.counts.camera_count, 1);
  EXPECT_EQ(fixture.context.counts.surface_block_count, 1);
  EXPECT_EQ(fixture.context.counts.settings_count, 1);
  EXPECT_NE(fixture.context.declarations.Find("x"), nullptr);
}

TEST(Loader, IncludeCycleIsRefused) {
  ParseFixture fixture;
  fixture.files.Add("a.vtr", "include \"b.vtr\"");
  fixture.files.Add("b.vtr", "\ninclude \"a.vtr\"");
  ExpectScriptError([&] { LoadScene(fixture.context, "a.vtr"); },
                    " Scene file: a.vtr includes itself", 2);
  ParseFixture self;
  self.files.Add("self.vtr", "include \"self.vtr\"");
  ExpectScriptError([&] { LoadScene(self.context, "self.vtr"); },
                    " Scene file: self.vtr includes itself", 1);
}

TEST(Loader, IncludeNestingStopsAt64Files) {
  // The first script counts towards the limit: a chain of 64 files loads, and the 65th is refused.
  for (int files : {64, 65}) {
    ParseFixture fixture;
    for (int i = 1; i < files; ++i) {
      fixture.files.Add("f" + std::to_string(i) + ".vtr",
                        "include \"f" + std::to_string(i + 1) + ".vtr\"\n");
    }
    // Only the last file holds the required blocks, so a result of 0 proves that the whole chain
    // was read.
    fixture.files.Add("f" + std::to_string(files) + ".vtr", kCamera + kSettings + kSurface);
    if (files == 64) {
      EXPECT_EQ(LoadScene(fixture.context, "f1.vtr"), 0);
    } else {
      // Each include opens its file before the newline after it is read.
      ExpectScriptError([&] { LoadScene(fixture.context, "f1.vtr"); },
                        " Scene file: f65.vtr nested deeper than 64 included files", 1);
    }
    // This holds after success and after the exception alike. A file left open would make the next
    // load of that name look like a cycle.
    EXPECT_TRUE(fixture.context.open_files.empty());
    EXPECT_EQ(fixture.scanner.source, nullptr);
  }
}

TEST(Loader, IncludesFromDirectoriesAndDirectoriesThatCannotBeRead) {
  TempDir dir;
  // The script names the part with a backslash, and it must be found as parts/look.vtr, while the
  // console keeps the backslash.
  dir.Write("scene.vtr", kCamera + "include \"parts\\look.vtr\"\n" + kSettings);
  dir.Write("parts/look.vtr", kSurface + kSphere);
  Scene scene;
  Console console = Console::Capturing();
  DirectorySources files(dir.path());
  // The context is put together by hand here because the scripts have to come from a real
  // directory and not from the fixture's in-memory files.
  ParseContext context(scene, console, files);
  EXPECT_EQ(LoadScene(context, "scene.vtr"), 0);
  EXPECT_EQ(
      console.output(),
      "\n Parsing scene.vtr\n Parsing parts\\look.vtr Warning: scene doesn't contain any light." +
          Statistics(1, 1));

  // On some systems a directory can be opened like a file and only reading it fails. Either way
  // the load must end with the same message as for a missing file, not with an empty script.
  dir.Write("bad.vtr", "include \"parts\"");
  try {
    LoadScene(context, "bad.vtr");
    ADD_FAILURE();
  } catch (const ScriptError& error) {
    EXPECT_EQ(error.text(), "\n Scene file: parts could no be opened\n");
  }
}

TEST(Loader, OutOfMemoryIsAScriptError) {
  Scene scene;
  Console console = Console::Capturing();
  ExhaustedSources files;
  ParseContext context(scene, console, files);
  // The std::bad_alloc thrown by the provider must reach the caller as a ScriptError, so that
  // callers have one kind of exception to handle.
  ExpectScriptError([&] { LoadScene(context, "scene.vtr"); }, " memory allocation failed", 1);
}

TEST(Loader, DeclarationsLastUntilTheSceneIsComplete) {
  ParseFixture fixture;
  // This script has a camera but no settings or surface, so it ends with -1 after the colour has
  // been declared.
  fixture.files.Add("half.vtr", "declare \"sky\" color 0 0 1\n" + kCamera);
  fixture.files.Add("full.vtr", kSettings + "surface { color #sky }" + kSphere);
  EXPECT_EQ(LoadScene(fixture.context, "half.vtr"), -1);
  // A failed load leaves its objects and names for the next attempt, which adds to them.
  EXPECT_NE(fixture.context.declarations.Find("sky"), nullptr);
  // The name sky is declared only in half.vtr, so full.vtr can use it only if the declaration
  // survived the failed load.
  fixture.files.Add("again.vtr", kCamera + "include \"full.vtr\"");
  EXPECT_EQ(LoadScene(fixture.context, "again.vtr"), 0);
  EXPECT_EQ(SurfaceOf(*fixture.scene.lists.objects)->color, (Color{0, 0, 1}));
  EXPECT_TRUE(fixture.context.declarations.empty());
  // Two cameras were read over the two loads, but the count covers only the latest one.
  EXPECT_EQ(fixture.context.counts.camera_count, 1);
}

TEST(Loader, ObjectsAccumulateOverLoads) {
  ParseFixture fixture;
  fixture.files.Add("s.vtr", kCamera + kSettings + kSurface + kSphere);
  ASSERT_EQ(LoadScene(fixture.context, "s.vtr"), 0);
  ASSERT_EQ(LoadScene(fixture.context, "s.vtr"), 0);
  // The second load adds its sphere to the one from the first, so loading into the same scene does
  // not replace it.
  EXPECT_EQ(fixture.scene.lists.object_count, 2);
  EXPECT_EQ(fixture.context.counts.sphere, 1);  // the counts start again at every load
}

}  // namespace
}  // namespace veltra
