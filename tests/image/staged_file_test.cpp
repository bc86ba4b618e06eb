#include "image/staged_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace veltra {
namespace {

using testing::Listing;
using testing::TempDir;

// Only files of the temporary form whose process has ended go; the numbers 2147483647 and
// 4000000000 are beyond any process number the system gives.
TEST(StagedFile, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
  TempDir dir;
  const std::string own = ".veltra-" + std::to_string(::getpid()) + "-0.tmp";
  const std::vector<std::string> kept = {
      own,                                    // this process's own
      ".veltra-1-0.tmp",                      // a process that runs
      ".veltra-2147483647-0.tmp.bak",         // other names
      ".veltra--0.tmp",
      ".veltra-2147483647-.tmp",
      ".veltra-2147483647-0.tm",
      "x.veltra-2147483647-0.tmp",
      ".veltra-99999999999999999999-0.tmp",
      ".veltra-2147483647-x.tmp",
  };
  for (const std::string& name : kept) dir.Write(name, "kept");
  dir.Write(".veltra-2147483647-0.tmp", "stale");
  dir.Write(".veltra-4000000000-12.tmp", "stale");
  std::filesystem::create_directory(dir.path() + "/.veltra-2147483647-1.tmp");  // not a file
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 2);
  std::vector<std::string> expected = kept;
  expected.push_back(".veltra-2147483647-1.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir.path()), expected);
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path() + "/missing"), 0);

  // Creating a staged file clears its directory first.
  dir.Write(".veltra-2147483647-5.tmp", "stale");
  StagedFile file;
  ASSERT_EQ(file.Create(dir.path() + "/out.ppm"), 0);
  EXPECT_FALSE(dir.Exists(".veltra-2147483647-5.tmp"));
  EXPECT_TRUE(dir.Exists(own));
}

}  // namespace
}  // namespace veltra
