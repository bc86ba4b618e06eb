// Replays the inputs kept under tests/fuzz/regressions/ through the fuzz targets' code, and checks
// that the split of fuzz inputs into files does what the fuzz targets rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "fuzz/fuzz_input.h"

namespace veltra::fuzzing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> RegressionInputs(const std::string& target) {
  std::vector<fs::path> inputs;
  const fs::path directory = fs::path(VELTRA_SOURCE_DIR) / "tests/fuzz/regressions" / target;
  if (!fs::is_directory(directory)) return inputs;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  return inputs;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::set<int> kProgramStatuses = {kExitOk, kExitFatal, kExitMissingBlock, kExitScriptError};

TEST(FuzzRegression, LoaderInputsEndWithAProgramStatus) {
  for (const fs::path& path : RegressionInputs("load")) {
    SCOPED_TRACE(path.string());
    const std::string bytes = ReadBytes(path);
    const int status =
        LoadFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(kProgramStatuses.count(status)) << "status " << status;
  }
}

TEST(FuzzInput, SplitsScriptsAtFileMarkers) {
  const std::string bytes = "camera {}\n--- colors.vtr\ndeclare x = red\n--- dir\\b.vtr\r\nx";
  MemorySources files;
  SplitFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), files);
  std::string text;
  ASSERT_TRUE(files.Load("scene.vtr", text));
  EXPECT_EQ(text, "camera {}\n");
  ASSERT_TRUE(files.Load("colors.vtr", text));
  EXPECT_EQ(text, "declare x = red\n");
  ASSERT_TRUE(files.Load("dir\\b.vtr", text));
  EXPECT_EQ(text, "x");
}

}  // namespace
}  // namespace veltra::fuzzing
