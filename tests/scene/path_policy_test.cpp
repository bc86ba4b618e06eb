#include "scene/path_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Names checked against a scene in dir/scene/, an allowed dir/extra/, with dir/scene/up a link to
// dir and dir/scene/deep a link into dir/extra/inner.
TEST(PathPolicy, NamesInsideTheRootsOnceLinksAndStepsAreResolved) {
  TempDir dir;
  dir.Write("scene/scene.vtr", "");
  dir.Write("extra/inner/x.vtr", "");
  dir.Write("other/x.vtr", "");
  fs::create_directory_symlink(dir.path(), dir.path() + "/scene/up");
  fs::create_directory_symlink(dir.path() + "/extra/inner", dir.path() + "/scene/deep");
  const PathPolicy policy = MakePathPolicy(dir.path() + "/scene/scene.vtr",
                                           {dir.path() + "/extra", dir.path() + "/gone"});
  const std::string scene = dir.path() + "/scene/";
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {scene + "a.vtr", true},
      {scene + "sub/../a.vtr", true},
      {scene + "missing/../../scene/a.vtr", true},
      {scene + "../other/x.vtr", false},
      {scene + "missing/../../other/x.vtr", false},
      {scene + "up/other/x.vtr", false},          // a link out
      {scene + "up/scene/a.vtr", true},           // and back in
      {scene + "deep/x.vtr", true},               // a link into an allowed directory
      {scene + "deep/../../other/x.vtr", false},  // ".." from where the link leads
      {scene + "deep/../x.vtr", true},            // that is dir/extra/x.vtr
      {dir.path() + "/extra/inner/x.vtr", true},
      {dir.path() + "/extra2/x.vtr", false},  // a root is a whole directory, not a prefix
      {"/etc/passwd", false},
      {dir.path() + "/gone/x.vtr", false},  // a root that does not exist is left out
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsInsideRoots(policy, c.path), c.inside) << c.path;
  }
  // The working directory is a root, and a name given by the user is always written.
  EXPECT_TRUE(IsInsideRoots(policy, "relative/name.ppm"));
  EXPECT_FALSE(MayWriteImage(&policy, "/etc/x.ppm"));
  const PathPolicy named = MakePathPolicy(dir.path() + "/scene/scene.vtr", {}, true);
  EXPECT_TRUE(MayWriteImage(&named, "/etc/x.ppm"));
  EXPECT_FALSE(MayRead(&named, "/etc/passwd"));
  EXPECT_TRUE(MayRead(nullptr, "/etc/passwd"));
}

}  // namespace
}  // namespace veltra
