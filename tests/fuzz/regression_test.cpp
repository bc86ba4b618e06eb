// Replays the inputs kept under tests/fuzz/regressions/ through the fuzz targets' code, and checks
// that the split of fuzz inputs into files does what the fuzz targets rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "fuzz/fuzz_input.h"
#include "scene/keywords.h"
#include "support/test_support.h"

namespace veltra::fuzzing {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;

std::vector<fs::path> RegressionInputs(const std::string& target) {
  std::vector<fs::path> inputs;
  const fs::path directory = fs::path(VELTRA_SOURCE_DIR) / "tests/fuzz/regressions" / target;
  if (!fs::is_directory(directory)) return inputs;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  return inputs;
}

// Far more than any input needs; the deadline only stops a render that would run away.
constexpr double kRenderSeconds = 3.0;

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

TEST(FuzzRegression, RenderInputsEndWithAProgramStatus) {
  for (const fs::path& path : RegressionInputs("render")) {
    SCOPED_TRACE(path.string());
    const std::string bytes = ReadBytes(path);
    const int status = RenderFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size(), kRenderSeconds);
    EXPECT_TRUE(kProgramStatuses.count(status)) << "status " << status;
  }
}

// The seeds are where the fuzzers start from: between them they use every word of the language.
TEST(FuzzSeeds, UseEveryKeyword) {
  std::string all;
  const fs::path directory = fs::path(VELTRA_SOURCE_DIR) / "tests/fuzz/seeds/load";
  for (const auto& entry : fs::directory_iterator(directory)) all += ReadBytes(entry.path());
  for (const KeywordRow& row : kKeywordTable) {
    EXPECT_NE(all.find(row.text), std::string::npos) << row.text;
  }
}

// The mesh seeds carry their mesh files, so that the fuzzers start inside the mesh readers.
TEST(FuzzSeeds, MeshSeedsLoadTheirMeshes) {
  for (const char* name : {"mesh_ply.vtr", "mesh_binary_ply.vtr", "mesh_obj.vtr"}) {
    const std::string bytes =
        ReadBytes(fs::path(VELTRA_SOURCE_DIR) / "tests/fuzz/seeds/load" / name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(LoadFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              kExitOk)
        << name;
  }
}

TEST(FuzzInput, RendersACompleteSceneAndReportsBadOnes) {
  const std::string scene =
      "camera { position <0 -5 0> look_at <0 0 0> aperture 0.1 samples 2 }\n"
      "settings { resolution 2000 1500 output_type \"ppm\" output_name \"out\" }\n"
      "surface { color 1 1 1 ambient 0.2 diffuse 0.8 reflection 0.5 }\n"
      "sphere { center <0 0 0> radius 1 }\n--- x.vtr\n";
  const auto* data = reinterpret_cast<const std::uint8_t*>(scene.data());
  EXPECT_EQ(RenderFuzzInput(data, scene.size(), kRenderSeconds), kExitOk);
  EXPECT_EQ(RenderFuzzInput(data, scene.find("surface"), kRenderSeconds), kExitMissingBlock);
  EXPECT_EQ(RenderFuzzInput(data, scene.size() - 20, kRenderSeconds), kExitScriptError);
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

// The tree shape: a line of links gives the files and their includes, in order; the files'
// own texts follow them.
TEST(FuzzInput, BuildsIncludeTrees) {
  // Three files; links 0 -> 1, 1 -> 2 twice, 2 -> 0 (a cycle), and 0x35: 3 % 3 = 0 -> 5 % 3 = 2.
  const std::string bytes = std::string(kTreeMarker) + "\x02\x01\x12\x12\x20\x35\n" +
                            "sphere {}\n--- t2.vtr\ncamera {}\n--- other.vtr\nx";
  MemorySources files;
  SplitFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), files);
  const struct {
    const char* name;
    std::string text;
  } expected[] = {
      {"scene.vtr", "include \"t1.vtr\"\ninclude \"t2.vtr\"\nsphere {}\n"},
      {"t1.vtr", "include \"t2.vtr\"\ninclude \"t2.vtr\"\n"},
      {"t2.vtr", "include \"scene.vtr\"\ncamera {}\n"},
      {"other.vtr", "x"},
  };
  for (const auto& file : expected) {
    std::string text;
    ASSERT_TRUE(files.Load(file.name, text)) << file.name;
    EXPECT_EQ(text, file.text) << file.name;
  }
  std::string text;
  EXPECT_FALSE(files.Load("t3.vtr", text));
  // The cycle back to the main script ends the load as a script error.
  EXPECT_EQ(LoadFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            kExitScriptError);
}

// Sixteen files that each include the next three times: the load stops at its include limit, well
// within the fuzzer's time.
TEST(FuzzInput, IncludeTreeFanOutEndsAtTheLimit) {
  std::string links = "\x0f";
  for (int i = 0; i < 15; ++i) links += std::string(3, static_cast<char>(i << 4 | (i + 1)));
  const std::string bytes = std::string(kTreeMarker) + links + "\n--- t15.vtr\nsphere { }";
  EXPECT_EQ(LoadFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            kExitScriptError);
}

}  // namespace
}  // namespace veltra::fuzzing
