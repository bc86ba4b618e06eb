// End to end: every example scene rendered small by the program itself, compared byte for byte
// with the image kept in tests/data/examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ExampleNames;
using testing::ReadBytes;
using testing::RenderSmallExample;
using testing::TempDir;

const std::filesystem::path kSourceDir = VELTRA_SOURCE_DIR;

// How the program is run: the box test it is made to use and the threads. Each way must give
// the kept image.
struct RunWay {
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores.
  const char* label;
  const char* environment;
  const char* options;
};
// The first row leaves box test and thread count to the program. The others fix both, so a
// difference that comes from threads can be told from one that comes from the box test.
constexpr RunWay kRunWays[] = {
    {"auto", "", ""},
    {"sse2", "VELTRA_SIMD=sse2", "-j 1"},
    {"sse2_threads", "VELTRA_SIMD=sse2", "-j 5"},
    {"avx2_threads", "VELTRA_SIMD=avx2", "-j 5"},
};

class ExampleScene : public ::testing::TestWithParam<std::tuple<std::string, RunWay>> {};

TEST_P(ExampleScene, RendersToTheKeptImage) {
  const std::string name = std::get<0>(GetParam());
  const RunWay way = std::get<1>(GetParam());
  const std::filesystem::path expected_path = kSourceDir / "tests/data/examples" / (name + ".ppm");
  // An example without a kept image is skipped rather than failed, and the message tells how to
  // make one.
  if (!std::filesystem::exists(expected_path)) {
    GTEST_SKIP() << "no expected image " << expected_path.string()
                 << "; generate it with: bash scripts/update-example-images.sh";
  }
  TempDir dir;
  std::string output;
  ASSERT_EQ(RenderSmallExample(dir, name, way.options, &output, way.environment), 0) << output;
  EXPECT_NE(output.find(" Rendering to: " + name + ".ppm\n"), std::string::npos) << output;

  ASSERT_TRUE(dir.Exists(name + ".ppm")) << output;
  const std::string actual = dir.Read(name + ".ppm");
  const std::string expected = ReadBytes(expected_path);
  // ASSERT, because the loop below indexes both strings by the length of actual.
  ASSERT_EQ(actual.size(), expected.size());
  std::size_t differing = 0;
  int largest = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    ++differing;
    // Where char is signed, the bytes 127 and 128 would read as 127 and -128 and seem 255 apart;
    // as unsigned char they differ by 1.
    largest = std::max(largest, std::abs(static_cast<unsigned char>(actual[i]) -
                                         static_cast<unsigned char>(expected[i])));
  }
  EXPECT_EQ(differing, 0u) << "bytes differ, by up to " << largest;
}

// Pairs every example name with every way of running, so each pair passes, fails or is skipped by
// itself.
INSTANTIATE_TEST_SUITE_P(Gallery, ExampleScene,
                         ::testing::Combine(::testing::ValuesIn(ExampleNames()),
                                            ::testing::ValuesIn(kRunWays)),
                         [](const ::testing::TestParamInfo<ExampleScene::ParamType>& info) {
                           // An example called ball run the second way would be named ball_sse2.
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).label;
                         });

}  // namespace
}  // namespace veltra
