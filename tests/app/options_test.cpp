// The command-line options that override the scene, seen in the images the program writes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::RunCommand;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// A red ball on a blue background, lit by its ambient term alone.
const std::string kScene =
    "camera { position <0 -5 0> look_at <0 0 0> ratio 1.5 }\n"
    "settings { resolution 12 8 output_type \"ppm\" output_name \"scene\" background 0 0 1 }\n"
    "surface { color 1 0 0 ambient 1 }\n"
    "sphere { center <0 0 0> radius 1 }\n";

struct ProgramRun {
  int status = 0;
  std::string output;
  std::string errors;
};

// The command runs in a shell. The quotes round the binary keep its path whole, while the
// arguments are pasted in unquoted, so a test can redirect input with "<" and must put its own
// quotes round an argument that holds a space. Relative names land in dir, where the program
// works.
ProgramRun Veltra(const TempDir& dir, const std::string& arguments) {
  ProgramRun run;
  run.status = RunCommand(dir.path(), std::string("'") + VELTRA_BINARY + "' --batch " + arguments,
                          &run.output, &run.errors);
  return run;
}

// Pixels lie packed, with no padding between rows: in a picture 12 wide, At(6, 4, 0) reads byte (4
// * 12 + 6) * 3 = 162. An index past the buffer throws, but an x past the width can still land in
// the next row.
struct Image {
  int width = 0;
  int height = 0;
  Bytes pixels;  // red, green, blue bytes, rows from the top
  std::uint8_t At(int x, int y, int channel) const {
    return pixels.at(static_cast<std::size_t>((y * width + x) * 3 + channel));
  }
};

Bytes ReadBytes(const std::string& path) {
  const std::string text = testing::ReadBytes(path);
  return Bytes(text.begin(), text.end());
}

// %n stores how many characters the header took and does not count in sscanf's result, so a full
// match is 3. For "P6\n12 8\n255" header becomes 3 + 5 + 3 = 11.
Image DecodePpm(const Bytes& file) {
  Image image;
  const std::string text(file.begin(), file.end());
  int max_value = 0;
  int header = 0;
  if (std::sscanf(text.c_str(), "P6\n%d %d\n%d%n", &image.width, &image.height, &max_value,
                  &header) != 3) {
    ADD_FAILURE() << "not a PPM file";
    return {};
  }
  // One whitespace byte parts the header from the pixels, hence + 1. The format above must not end
  // in whitespace itself, since sscanf would then also skip leading pixel bytes that happen to
  // have the value of a space or a newline.
  image.pixels.assign(file.begin() + header + 1, file.end());
  return image;
}

// libpng's simplified reader wants the structure zeroed and its version set before the first call.
// If the header cannot be read, the test fails and the result is a 0 x 0 image without pixels.
Image DecodePng(const Bytes& file) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (png_image_begin_read_from_memory(&png, file.data(), file.size()) == 0) {
    ADD_FAILURE() << "not a PNG file: " << png.message;
    return image;
  }
  // The format must be set between the two reads: the first one fills in the file's own format,
  // and the buffer size and the conversion to 8-bit red, green and blue follow from this field.
  png.format = PNG_FORMAT_RGB;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for rows packed without gaps, the layout At counts on.
  EXPECT_NE(png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr), 0);
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  png_image_free(&png);
  return image;
}

// Reads size bytes stored lowest first, starting from the highest and shifting: for 2C 01 value is
// 1, then 1 * 256 + 44 = 300. There is room for 4 bytes, and a file that is too short throws from
// at().
std::uint32_t Little(const Bytes& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

// Width and height from the header of any of the four formats.
std::pair<int, int> SizeOf(const Bytes& file, const std::string& extension) {
  // BMP keeps its sizes as 4-byte numbers at bytes 18 and 22, TGA as 2-byte numbers at 12 and 14.
  // A BMP height is signed, so a file stored from the top row down would give a negative height
  // here.
  if (extension == ".bmp") return {Little(file, 18, 4), Little(file, 22, 4)};
  if (extension == ".tga") return {Little(file, 12, 2), Little(file, 14, 2)};
  const Image image = extension == ".png" ? DecodePng(file) : DecodePpm(file);
  return {image.width, image.height};
}

TEST(Options, OutputNamesTheFileAndItsType) {
  const struct {
    const char* option;
    const char* file;
    const char* extension;
    const char* magic;  // the file's first bytes
  } cases[] = {
      {"-o pic.png", "pic.png", ".png", "\x89PNG"},
      {"--output sub/pic.bmp", "sub/pic.bmp", ".bmp", "BM"},
      {"--output=pic.tga", "pic.tga", ".tga", ""},
      {"-o pic.ppm", "pic.ppm", ".ppm", "P6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    TempDir dir;
    dir.Write("scene.vtr", kScene);
    std::filesystem::create_directory(dir.path() + "/sub");
    const ProgramRun run = Veltra(dir, std::string(c.option) + " scene.vtr");
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    // The scene names its own output scene.ppm; its absence shows that the option replaces that
    // file rather than adding a second one.
    EXPECT_FALSE(dir.Exists("scene.ppm"));
    const Bytes file = ReadBytes(dir.path() + "/" + c.file);
    ASSERT_FALSE(file.empty());
    // Only as many bytes are compared as the magic has. In "\x89PNG" the escape ends at the P,
    // which is no hexadecimal digit, so that literal holds four bytes.
    EXPECT_EQ(std::string(file.begin(), file.begin() + std::strlen(c.magic)), c.magic);
    EXPECT_EQ(SizeOf(file, c.extension), std::make_pair(12, 8));
    EXPECT_NE(run.output.find(" Rendering to: " + std::string(c.file) + "\n"), std::string::npos)
        << run.output;
  }
}

TEST(Options, SizeBackgroundAndAntiAliasingChangeThePicture) {
  TempDir dir;
  dir.Write("scene.vtr", kScene);
  ASSERT_EQ(Veltra(dir, "scene.vtr").status, 0);
  const Image plain = DecodePpm(ReadBytes(dir.path() + "/scene.ppm"));
  ASSERT_EQ(plain.width, 12);
  EXPECT_EQ(plain.At(0, 0, 2), 255) << "blue background";
  // The camera looks at the ball's centre, so (6, 4), next to the middle of 12 x 8, lies on the
  // ball, while the corner (0, 0) misses it. Ambient 1 brings the red out in full.
  EXPECT_EQ(plain.At(6, 4, 0), 255) << "red ball";

  ASSERT_EQ(Veltra(dir, "-s 6x4 --set 'ratio 1' scene.vtr").status, 64)
      << "ratio is a camera parameter";
  const ProgramRun sized = Veltra(dir, "-s 6x4 scene.vtr");
  ASSERT_EQ(sized.status, 0) << sized.errors;
  const Image small = DecodePpm(ReadBytes(dir.path() + "/scene.ppm"));
  EXPECT_EQ(small.width, 6);
  EXPECT_EQ(small.height, 4);

  ASSERT_EQ(Veltra(dir, "--set 'background 0 1 0' scene.vtr").status, 0);
  const Image green = DecodePpm(ReadBytes(dir.path() + "/scene.ppm"));
  EXPECT_EQ(green.At(0, 0, 0), 0);
  EXPECT_EQ(green.At(0, 0, 1), 255);
  EXPECT_EQ(green.At(0, 0, 2), 0);
  EXPECT_EQ(green.At(6, 4, 0), 255);

  ASSERT_EQ(Veltra(dir, "--aa quick scene.vtr").status, 0);
  const Bytes quick = ReadBytes(dir.path() + "/scene.ppm");
  ASSERT_EQ(Veltra(dir, "--set 'antialiasing \"quick\"' scene.vtr").status, 0);
  EXPECT_EQ(ReadBytes(dir.path() + "/scene.ppm"), quick) << "--aa is the settings parameter";
  // Without this check the comparison above would also pass if both options did nothing.
  EXPECT_NE(DecodePpm(quick).pixels, plain.pixels) << "the ball's edge is smoothed";
  ASSERT_EQ(Veltra(dir, "--aa none scene.vtr").status, 0);
  EXPECT_EQ(DecodePpm(ReadBytes(dir.path() + "/scene.ppm")).pixels, plain.pixels);
}

TEST(Options, ThreadCountsInEveryFormGiveTheSameImage) {
  TempDir dir;
  dir.Write("scene.vtr", kScene);
  ASSERT_EQ(Veltra(dir, "-j 1 scene.vtr").status, 0);
  const Bytes one = ReadBytes(dir.path() + "/scene.ppm");
  for (const char* option : {"-j3", "--threads=3", "--threads 2", "-j 4"}) {
    // Removed first, so that a run which writes nothing cannot pass on the file of the run before.
    std::filesystem::remove(dir.path() + "/scene.ppm");
    const ProgramRun run = Veltra(dir, std::string(option) + " scene.vtr");
    EXPECT_EQ(run.status, 0) << option << run.errors;
    EXPECT_EQ(ReadBytes(dir.path() + "/scene.ppm"), one) << option;
  }
}

TEST(Options, StandardInputIncludeDirectoriesAndTheEndOfOptions) {
  TempDir dir;
  dir.Write("scene.vtr", kScene);
  ASSERT_EQ(Veltra(dir, "scene.vtr").status, 0);
  const Bytes expected = ReadBytes(dir.path() + "/scene.ppm");
  std::filesystem::remove(dir.path() + "/scene.ppm");

  const ProgramRun piped = Veltra(dir, "- < scene.vtr");
  EXPECT_EQ(piped.status, 0) << piped.errors;
  EXPECT_EQ(ReadBytes(dir.path() + "/scene.ppm"), expected);
  EXPECT_EQ(piped.output.rfind("\n Parsing -", 0), 0u) << piped.output;

  // The pipe has to stand before the program, which Veltra() cannot arrange. In "camera { fov x }"
  // the x is the 14th character, the column reported, and the caret follows 13 spaces.
  ProgramRun broken;
  broken.status = RunCommand(
      dir.path(), std::string("printf 'camera { fov x }' | '") + VELTRA_BINARY + "' --batch -",
      &broken.output, &broken.errors);
  EXPECT_EQ(broken.status, 255);
  EXPECT_EQ(broken.errors,
            "<stdin>:1:14: error: expected a number for 'fov', found 'x'\n"
            "camera { fov x }\n"
            "             ^\n");
  // The shell can open a directory for reading, but reading from it fails, so the error arises in
  // the program and not in the shell.
  const ProgramRun unreadable = Veltra(dir, "- < .");
  EXPECT_EQ(unreadable.status, 255);
  EXPECT_EQ(unreadable.errors,
            "veltra: error: cannot open scene file '<stdin>': the standard input cannot be read\n");

  dir.Write("lib/ball.inc", "sphere { center <0 0 0> radius 1 }\n");
  // Cutting kScene before "sphere" keeps camera, settings and surface; ball.inc supplies the same
  // sphere, so the picture can be compared with expected. The dash that starts the file name is
  // why the calls need "--" to end the options.
  dir.Write("-odd.vtr", kScene.substr(0, kScene.find("sphere")) + "include \"ball.inc\"\n");
  const ProgramRun missing = Veltra(dir, "-- -odd.vtr");
  EXPECT_EQ(missing.status, 255) << "ball.inc is only in lib";
  EXPECT_NE(missing.errors.find("cannot open include file 'ball.inc'"), std::string::npos)
      << missing.errors;
  std::filesystem::remove(dir.path() + "/scene.ppm");
  const ProgramRun found = Veltra(dir, "-I lib -- -odd.vtr");
  EXPECT_EQ(found.status, 0) << found.errors;
  EXPECT_EQ(ReadBytes(dir.path() + "/scene.ppm"), expected);

  // A mesh file is looked for where an include is.
  dir.Write("lib/tri.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  dir.Write("mesh.vtr", kScene.substr(0, kScene.find("sphere")) + "mesh { file \"tri.off\" }\n");
  const ProgramRun mesh_missing = Veltra(dir, "-W none mesh.vtr");
  EXPECT_EQ(mesh_missing.status, 255) << "tri.off is only in lib";
  const ProgramRun mesh_found = Veltra(dir, "-W none -I lib mesh.vtr");
  EXPECT_EQ(mesh_found.status, 0) << mesh_found.errors;
  EXPECT_NE(mesh_found.output.find(" Mesh lib/tri.off: 1 triangle"), std::string::npos)
      << mesh_found.output;
}

TEST(Options, QuietPrintsOnlyErrors) {
  TempDir dir;
  dir.Write("scene.vtr", kScene);
  const ProgramRun quiet = Veltra(dir, "-q scene.vtr");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_TRUE(dir.Exists("scene.ppm"));
  dir.Write("bad.vtr", "sphere { radius x }");
  const ProgramRun failed = Veltra(dir, "--quiet bad.vtr");
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.output, "\n Parser Error - line: 1 -  Decimal value expected\n");
}

TEST(Options, VerboseSummaryLine) {
  TempDir dir;
  dir.Write("scene.vtr", kScene);
  const ProgramRun plain = Veltra(dir, "-j 1 scene.vtr");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.errors, "") << "standard error is no terminal here";
  const ProgramRun one = Veltra(dir, "-v -j 1 scene.vtr");
  EXPECT_EQ(one.output, plain.output);
  // regex_match has to cover the whole stream, so a further line would fail. Time and rate vary
  // between runs and are matched by form alone.
  EXPECT_TRUE(std::regex_match(
      one.errors,
      std::regex("veltra: wrote scene\\.ppm, 12 x 8 pixels, in [0-9]+\\.[0-9]{2} s on 1 "
                 "thread, [0-9.e+]+ million rays/s\n")))
      << one.errors;
  const ProgramRun three = Veltra(dir, "--verbose -j3 -o small.png -s 6x4 scene.vtr");
  EXPECT_TRUE(std::regex_match(
      three.errors,
      std::regex("veltra: wrote small\\.png, 6 x 4 pixels, in [0-9.]+ s on 3 threads, "
                 "[0-9.e+]+ million rays/s\n")))
      << three.errors;
}

// On a terminal the bar's line is ended, so that the prompt starts a line of its own, and the
// summary line follows on standard error.
TEST(Options, OnATerminalTheBarsLineEnds) {
  TempDir dir;
  dir.Write("scene.vtr", kScene);
  const ProgramRun piped = Veltra(dir, "scene.vtr");
  std::string seen;
  // script runs the command on a pseudo-terminal: -q drops its own messages, -e passes on the
  // command's exit status, and /dev/null takes the recording. Standard output and standard error
  // both arrive in seen.
  const int status = RunCommand(
      dir.path(),
      std::string("script -qec \"'") + VELTRA_BINARY + "' --batch -j 1 scene.vtr\" /dev/null",
      &seen);
  if (status == 127) GTEST_SKIP() << "no script(1) to run the program on a terminal";
  EXPECT_EQ(status, 0) << seen;
  std::string output;  // the terminal turns each newline into a carriage return and a newline
  for (std::size_t at = 0; at < seen.size(); ++at) {
    if (seen[at] != '\r') output += seen[at];
  }
  ASSERT_EQ(output.rfind(piped.output, 0), 0u) << output;
  // After the text of the piped run comes the newline that ends the bar's line, then the summary.
  // A dot matches no newline in this grammar, so a second summary line would fail.
  EXPECT_TRUE(std::regex_match(output.substr(piped.output.size()),
                               std::regex("\nveltra: wrote scene\\.ppm, 12 x 8 pixels, .*\n")))
      << output.substr(piped.output.size());
}

// JSON lines a real parser reads: the phases in their order, each started and done, and rows
// that only grow, up to the image's height.
TEST(Options, ProgressAsJsonLines) {
  TempDir dir;
  dir.Write("scene.vtr", kScene);
  // The stretched picture's warning comes as a JSON line too.
  const ProgramRun run = Veltra(dir, "--progress json --diagnostics json -s 40x300 -j 3 scene.vtr");
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> phases;
  int rows = 0;
  int row_lines = 0;
  double elapsed = 0.0;
  std::istringstream lines(run.errors);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json object = nlohmann::json::parse(line);
    if (object.contains("severity")) {
      EXPECT_EQ(object.at("severity"), "warning") << line;
      continue;
    }
    const std::string phase = object.at("phase");
    const std::string event = object.at("event");
    // Starts alone extend the list, so a phase started twice would show in the comparison at the
    // end; other events must belong to the phase started last.
    if (event == "start") phases.push_back(phase);
    if (event != "start") {
      EXPECT_EQ(phase, phases.back()) << line;
    }
    EXPECT_GE(object.at("elapsed").get<double>(), elapsed) << line;
    elapsed = object.at("elapsed");
    if (event == "rows") {
      ++row_lines;
      EXPECT_EQ(object.at("rows_total"), 300) << line;
      EXPECT_GT(object.at("rows_done").get<int>(), rows) << line;
      rows = object.at("rows_done");
      EXPECT_GE(object.at("remaining").get<double>(), 0.0) << line;
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"load", "build", "render", "write"}));
  EXPECT_EQ(rows, 300);
  // A hundredth of 300 rows is 3 rows, which gives 100 lines; the bounds leave room for one more.
  EXPECT_GE(row_lines, 100) << "a line for each hundredth";
  EXPECT_LE(row_lines, 101) << "and no more";
  EXPECT_EQ(run.output, Veltra(dir, "-s 40x300 -j 3 scene.vtr").output)
      << "standard output stays as it was";
}

// Each bad value: one line naming the option and what it takes, and status 64; or, where the
// settings block refuses the value, its own report and 255.
TEST(Options, BadValuesAreRefused) {
  const struct {
    const char* options;
    int status;
    const char* message;  // the start of the one line on standard error
  } cases[] = {
      {"--size 0x5", 64, "veltra: -s/--size takes WIDTHxHEIGHT in pixels"},
      {"--size 12", 64, "veltra: -s/--size takes WIDTHxHEIGHT in pixels"},
      {"-s 4x", 64, "veltra: -s/--size takes WIDTHxHEIGHT in pixels"},
      {"-o out.gif", 64, "veltra: -o/--output takes a file name ending in .png"},
      {"-o .png", 64, "veltra: -o/--output takes a file name ending in .png"},
      {"--aa fast", 64, "veltra: --aa takes none, quick or adaptive, not 'fast'"},
      {"-I missing", 64, "veltra: -I takes a directory to search for include files; 'missing'"},
      {"--set 'colour 1 0 0'", 64, "veltra: --set takes a settings parameter and its values"},
      {"--set ''", 64, "veltra: --set takes a settings parameter and its values"},
      {"--threads=0", 64,
       "veltra: --threads takes a whole number of threads from 1 to 999999, not '0'"},
      {"-jx", 64, "veltra: -j takes a whole number of threads from 1 to 999999, not 'x'"},
      {"-o", 64, "veltra: -o needs a value: FILE"},
      {"--quiet=yes", 64, "veltra: option --quiet takes no value"},
      {"--progress bar", 64, "veltra: --progress takes the value json"},
      {"--diagnostics xml", 64, "veltra: --diagnostics takes text or json"},
      {"-W all", 64, "veltra: -W takes error or none"},
      {"--set 'resolution -3 2'", 255, "scene.vtr:2:"},
      {"--set 'antialiasing \"fast\"'", 255,
       "command line:1:19: error: antialiasing takes \"none\", \"quick\" or \"adaptive\", not "
       "\"fast\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    dir.Write("scene.vtr", kScene);
    // The options come after the scene's name: before it, a bare -o would take scene.vtr as its
    // value and not be refused for lacking one.
    const ProgramRun run = Veltra(dir, "scene.vtr " + std::string(c.options));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors.rfind(c.message, 0), 0u) << run.errors;
    if (c.status == 64) {
      EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
      EXPECT_EQ(run.output, "");
    }
    EXPECT_FALSE(dir.Exists("scene.ppm"));
  }
}

}  // namespace
}  // namespace veltra
