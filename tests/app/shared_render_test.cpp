// A render shared by the ranks of an MPI job on this machine: the same bytes as one process, a
// load error reported once, scripts that only rank 0 can read, and a rank killed mid-render.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ExampleNames;
using testing::RenderSmallExample;
using testing::RunCommand;
using testing::TempDir;

const std::string kSourceDir = VELTRA_SOURCE_DIR;
const std::string kRanks = kSourceDir + "/tests/app/run_ranks.sh";
const std::string kVeltra = VELTRA_BINARY;

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// ---- The same bytes as one process -----------------------------------------------------------

struct SharedCase {
  std::string scene;  // an example, rendered at 40 x 30
  std::string options;
};

void PrintTo(const SharedCase& param, std::ostream* out) {
  *out << param.scene << " " << param.options;
}

std::vector<SharedCase> GalleryCases() {
  std::vector<SharedCase> cases;
  for (const std::string& name : ExampleNames()) {
    cases.push_back({name, ""});
    cases.push_back({name, "--streams rows"});
  }
  return cases;
}

class SharedGallery : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedGallery, EveryRankCountGivesTheBytesOfOneProcess) {
  const SharedCase& param = GetParam();
  TempDir dir;
  std::string output;
  ASSERT_EQ(RenderSmallExample(dir, param.scene, "-j 1 " + param.options, &output), 0) << output;
  const std::string alone = dir.Read(param.scene + ".ppm");
  const std::string plain_output = output;
  ASSERT_FALSE(alone.empty());
  for (const int ranks : {2, 4}) {
    std::filesystem::remove(dir.path() + "/" + param.scene + ".ppm");
    const std::string command = kRanks + " " + std::to_string(ranks) + " " + kVeltra +
                                " --batch -j 2 " + param.options + " " + param.scene + ".vtr";
    std::string shared_output;
    ASSERT_EQ(RunCommand(dir.path(), "{ " + command + " 2>/dev/null; }", &shared_output), 0)
        << ranks << " ranks: " << shared_output;
    EXPECT_EQ(dir.Read(param.scene + ".ppm"), alone) << ranks << " ranks";
    // Rank 0 alone reports: the same lines as one process.
    EXPECT_EQ(shared_output, plain_output) << ranks << " ranks";
  }
}

INSTANTIATE_TEST_SUITE_P(Gallery, SharedGallery, ::testing::ValuesIn(GalleryCases()),
                         [](const ::testing::TestParamInfo<SharedCase>& info) {
                           return info.param.scene + (info.param.options.empty() ? "" : "_rows");
                         });

// The --stats line of a run's output.
std::string RaysLine(const std::string& output) {
  const std::size_t start = output.find("veltra: primary rays: ");
  if (start == std::string::npos) return "";
  return output.substr(start, output.find('\n', start) - start);
}

// The benchmark's generated scenes, small: many spheres, and a mesh of smooth patches. The rays
// every rank traced add up to those of one process.
TEST(SharedRender, GeneratedScenesGiveTheBytesOfOneProcess) {
  TempDir dir;
  const std::string generate = "python3 " + kSourceDir + "/bench/generate_scene.py ";
  ASSERT_EQ(RunCommand(dir.path(), generate + "spheres 400 -o spheres.vtr --resolution 61 47"), 0);
  ASSERT_EQ(RunCommand(dir.path(), generate + "mesh 4000 -o mesh.vtr --resolution 61 47"), 0);
  for (const std::string scene : {"spheres", "mesh"}) {
    std::string output;
    ASSERT_EQ(RunCommand(dir.path(), kVeltra + " --batch --stats -j 3 " + scene + ".vtr", &output),
              0)
        << output;
    const std::string rays = RaysLine(output);
    ASSERT_FALSE(rays.empty()) << output;
    const std::string image_name = output.substr(output.find("Rendering to: ") + 14);
    const std::string image = image_name.substr(0, image_name.find('\n'));
    const std::string alone = dir.Read(image);
    ASSERT_FALSE(alone.empty()) << image;
    for (const int ranks : {2, 4}) {
      std::filesystem::remove(dir.path() + "/" + image);
      ASSERT_EQ(RunCommand(dir.path(),
                           kRanks + " " + std::to_string(ranks) + " " + kVeltra +
                               " --batch --stats -j 1 " + scene + ".vtr",
                           &output),
                0)
          << output;
      EXPECT_EQ(dir.Read(image), alone) << scene << ", " << ranks << " ranks";
      EXPECT_EQ(RaysLine(output), rays) << scene << ", " << ranks << " ranks";
    }
  }
}

// ---- Loading --------------------------------------------------------------------------------

TEST(SharedRender, ALoadErrorIsReportedOnceWithItsStatus) {
  TempDir dir;
  dir.Write("broken.vtr", "camera {\n  position <0 0 x>\n}\n");
  std::string output;
  const int status =
      RunCommand(dir.path(), kRanks + " 3 " + kVeltra + " --batch broken.vtr", &output);
  EXPECT_EQ(status, 255) << output;
  EXPECT_EQ(CountOf(output, "Parser Error - line: 2"), 1) << output;
  EXPECT_EQ(CountOf(output, "Parsing broken.vtr"), 1) << output;
}

// Ranks that mpirun leaves unbound start MPI without reading the machine's layout (Open MPI's
// hwloc log, asked for, says when it discovers one), and still render the bytes of one process;
// ranks told to bind themselves read it as before.
TEST(SharedRender, UnboundRanksStartWithoutReadingTheMachinesLayout) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RenderSmallExample(dir, "showcase", "-j 1", &output), 0) << output;
  const std::string alone = dir.Read("showcase.ppm");
  ASSERT_FALSE(alone.empty());
  const std::string log = " -x OMPI_MCA_hwloc_base_verbose=5 ";
  for (const std::string binding : {"", "-x OMPI_MCA_hwloc_base_binding_policy=core"}) {
    SCOPED_TRACE(binding);
    std::filesystem::remove(dir.path() + "/showcase.ppm");
    ASSERT_EQ(
        RunCommand(dir.path(),
                   kRanks + " 3" + log + binding + " " + kVeltra + " --batch -j 1 showcase.vtr",
                   &output),
        0)
        << output;
    EXPECT_EQ(dir.Read("showcase.ppm"), alone);
    EXPECT_EQ(CountOf(output, "hwloc:base discovering topology"), binding.empty() ? 0 : 3)
        << output;
  }
}

// Rank 0 works in a directory with the scene and the files it reads (an include, a mesh file);
// the others in an empty one.
TEST(SharedRender, FilesOnlyRankZeroCanReadAreSentToTheOthers) {
  for (const std::string scene : {"showcase", "bunny"}) {
    SCOPED_TRACE(scene);
    TempDir scene_dir;
    TempDir empty_dir;
    ASSERT_EQ(RunCommand(scene_dir.path(), "cp -r " + kSourceDir + "/examples/" + scene + ".vtr " +
                                               kSourceDir + "/examples/palette.inc " + kSourceDir +
                                               "/examples/models ."),
              0);
    ASSERT_EQ(RunCommand(scene_dir.path(),
                         "sed -E -i 's/^([[:space:]]*)resolution[[:space:]]+[0-9]+[[:space:]]+"
                         "[0-9]+/\\1resolution 64 48/' " +
                             scene + ".vtr"),
              0);
    std::string output;
    ASSERT_EQ(RunCommand(scene_dir.path(), kVeltra + " --batch -j 1 " + scene + ".vtr", &output), 0)
        << output;
    const std::string image_name = output.substr(output.find("Rendering to: ") + 14);
    const std::string image = image_name.substr(0, image_name.find('\n'));
    const std::string alone = scene_dir.Read(image);
    ASSERT_FALSE(alone.empty()) << image;
    std::filesystem::remove(scene_dir.path() + "/" + image);
    const std::string others =
        " -n 2 --wdir " + empty_dir.path() + " " + kVeltra + " --batch -j 1 " + scene + ".vtr";
    ASSERT_EQ(RunCommand(scene_dir.path(),
                         kRanks + " 1 " + kVeltra + " --batch -j 1 " + scene + ".vtr :" + others,
                         &output),
              0)
        << output;
    EXPECT_EQ(scene_dir.Read(image), alone);
    EXPECT_TRUE(testing::Listing(empty_dir.path()).empty());
  }
}

// ---- Faults ---------------------------------------------------------------------------------

// A slow scene, so that the signal lands while the rows are being rendered. A killed rank is
// reported with the rows it held; a signal to mpirun reaches every rank as SIGTERM, and rank 0
// ends as an interrupted render of one process does, as it does when only rank 0 is signalled.
// Either way the earlier image stays.
TEST(SharedRender, ARankKilledOrTheJobInterruptedKeepsTheEarlierImage) {
  const struct {
    const char* target;
    const char* signal;
    const char* report;
  } cases[] = {
      {"1", "KILL", "veltra: rank 1 was lost, with rows "},
      {"2", "KILL", "veltra: rank 2 was lost, with rows "},
      {"mpirun", "TERM", "\n Render interrupted (SIGTERM), no image written.\n"},
      {"mpirun", "INT", "\n Render interrupted (SIGTERM), no image written.\n"},
      // Rank 0 alone: the others are not signalled, so it asks them, and all answer.
      {"0", "TERM", "\n Render interrupted (SIGTERM), no image written.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " to " + c.target);
    TempDir dir;
    ASSERT_EQ(RunCommand(dir.path(), "cp " + kSourceDir + "/examples/glass.vtr " + kSourceDir +
                                         "/examples/palette.inc ."),
              0);
    ASSERT_EQ(RunCommand(dir.path(),
                         "sed -E -i 's/^([[:space:]]*)resolution[[:space:]]+[0-9]+[[:space:]]+"
                         "[0-9]+/\\1resolution 1600 1200/' glass.vtr"),
              0);
    dir.Write("glass.tga", "an earlier image");
    std::string output;
    RunCommand(dir.path(),
               kRanks + " --signal " + c.target + " " + c.signal + " 3 " + kVeltra +
                   " --batch -j 1 --streams rows glass.vtr",
               &output);
    EXPECT_NE(output.find(c.report), std::string::npos) << output;
    EXPECT_NE(output.find("no image written"), std::string::npos) << output;
    EXPECT_EQ(output.find("mpirun status 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("mpirun status "), std::string::npos) << output;
    EXPECT_EQ(dir.Read("glass.tga"), "an earlier image");
    const std::vector<std::string> left = testing::Listing(dir.path());
    EXPECT_EQ(left, (std::vector<std::string>{"glass.tga", "glass.vtr", "palette.inc"}));
  }
}

}  // namespace
}  // namespace veltra
