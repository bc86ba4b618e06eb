#include "image/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
      own,                             // this process's own
      ".veltra-1-0.tmp",               // a process that runs
      ".veltra-2147483647-0.tmp.bak",  // other names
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

// A target that is no file, or a file no one may write, is refused before a temporary file is
// made, and left as it was.
TEST(StagedFile, TargetsThatMustNotBeReplaced) {
  TempDir dir;
  dir.Write("locked.ppm", "earlier");
  std::filesystem::permissions(dir.path() + "/locked.ppm", std::filesystem::perms::owner_read);
  ASSERT_EQ(::mkfifo((dir.path() + "/pipe.ppm").c_str(), 0600), 0);
  dir.Write("dir.ppm/keep", "");
  const struct {
    const char* name;
    int error;
    std::string text;
  } cases[] = {
      {"locked.ppm", EACCES, std::strerror(EACCES)},
      {"pipe.ppm", EEXIST, "it is a named pipe, not a regular file"},
      {"dir.ppm", EISDIR, std::strerror(EISDIR)},
  };
  for (const auto& c : cases) {
    StagedFile file;
    const std::string target = dir.path() + "/" + c.name;
    EXPECT_EQ(file.Create(target), c.error) << c.name;
    EXPECT_EQ(DescribeCreateError(target, c.error), c.text) << c.name;
    EXPECT_TRUE(file.temp_path().empty()) << c.name;
  }
  EXPECT_EQ(dir.Read("locked.ppm"), "earlier");
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"dir.ppm", "locked.ppm", "pipe.ppm"}));
}

}  // namespace
}  // namespace veltra
