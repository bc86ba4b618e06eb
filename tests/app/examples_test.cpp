// End to end: every example scene rendered small by the program itself, compared byte for byte
// with the image kept in tests/data/examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace veltra {
namespace {

using testing::RunCommand;
using testing::TempDir;

const std::filesystem::path kSourceDir = VELTRA_SOURCE_DIR;

std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir / "examples")) {
    if (entry.path().extension() == ".vtr") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExampleScene : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleScene, RendersToTheKeptImage) {
  const std::string name = GetParam();
  const std::filesystem::path expected_path = kSourceDir / "tests/data/examples" / (name + ".ppm");
  if (!std::filesystem::exists(expected_path)) {
    GTEST_SKIP() << "no expected image " << expected_path.string()
                 << "; generate it with: bash scripts/update-example-images.sh";
  }
  TempDir dir;
  const std::string command = "bash '" + (kSourceDir / "scripts/render-small-example.sh").string() +
                              "' '" + VELTRA_BINARY + "' " + name + " '" + dir.path() + "'";
  std::string output;
  ASSERT_EQ(RunCommand(dir.path(), command, &output), 0) << output;
  EXPECT_NE(output.find(" Rendering to: " + name + ".ppm\n"), std::string::npos) << output;

  ASSERT_TRUE(dir.Exists(name + ".ppm")) << output;
  const std::string actual = dir.Read(name + ".ppm");
  const std::string expected = ReadBytes(expected_path);
  ASSERT_EQ(actual.size(), expected.size());
  std::size_t differing = 0;
  int largest = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    ++differing;
    largest = std::max(largest, std::abs(static_cast<unsigned char>(actual[i]) -
                                         static_cast<unsigned char>(expected[i])));
  }
  EXPECT_EQ(differing, 0u) << "bytes differ, by up to " << largest;
}

INSTANTIATE_TEST_SUITE_P(Gallery, ExampleScene, ::testing::ValuesIn(ExampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace veltra
