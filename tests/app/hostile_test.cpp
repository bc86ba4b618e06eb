// Hostile inputs given to the real program: for each class of bad script, what must happen.
// Every run is bounded in time (timeout) and in memory (ulimit -v, or the sanitizer's own RSS
// limit where the address space cannot be capped), and leaves no file it should not.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/sanitizers.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::Listing;
using testing::Repeat;
using testing::RunCommand;
using testing::TempDir;

namespace fs = std::filesystem;

// Generous bounds: a run that needs more has hung or run away.
constexpr int kSecondsPerRun = 60;
constexpr int kMegabytesPerRun = 2048;

// The status timeout gives a command it had to stop.
constexpr int kTimedOut = 124;

using Files = std::vector<std::pair<std::string, std::string>>;

// The image a run must leave: its name and its complete size in bytes.
struct Image {
  std::string name;
  std::size_t bytes = 0;
};

struct HostileCase {
  const char* what;
  Files files;              // written below the working directory; the program reads scene.vtr
  int status;               // exit status
  std::string expected;     // what the output (standard output, then standard error) ends with
  Image image = {};         // the one file the run adds or replaces; none when its name is empty
  bool anywhere = false;    // expected may stand anywhere in the output (the progress bar follows)
  std::string limits = "";  // shell commands run before the program (a ulimit)
  long memory_kb = 0;       // the address space the run may have, when less than the default
};

struct ProgramRun {
  int status;
  std::string output;  // the standard output
  std::string errors;  // the standard error
};

// What goes before a command to bound its memory, to memory_kb of address space when given.
std::string MemoryBound(long memory_kb = 0) {
  if (kAddressSanitizer) {
    // AddressSanitizer reserves far more address space than it uses: cap the RSS instead.
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=" +
           std::to_string(kMegabytesPerRun) + "\" ";
  }
  return "ulimit -v " + std::to_string(memory_kb > 0 ? memory_kb : kMegabytesPerRun * 1024L) +
         " && ";
}

std::string TimeBound() {
  return "timeout -k 5 " + std::to_string(kSecondsPerRun) + " ";
}

// The program run under the bounds; limits go before it (a ulimit, say).
std::string BoundedCommand(const std::string& limits, const std::string& arguments,
                           long memory_kb = 0) {
  return limits + MemoryBound(memory_kb) + "exec " + TimeBound() + "'" VELTRA_BINARY "' " +
         arguments;
}

ProgramRun RunBounded(const TempDir& dir, const std::string& arguments = "--batch",
                      const std::string& limits = "", long memory_kb = 0) {
  ProgramRun run;
  run.status = RunCommand(dir.path(), BoundedCommand(limits, arguments, memory_kb), &run.output,
                          &run.errors);
  return run;
}

std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.insert(fs::relative(entry.path(), root).string());
  }
  return names;
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A missing block ends with "VELTRA error"; a script error gives a diagnostic, placed in a
// script, whose lines stay short however long the script's lines are.
void ExpectErrorsFitTheStatus(const ProgramRun& run) {
  if (run.status == kExitMissingBlock) {
    EXPECT_TRUE(EndsWith(run.errors, "VELTRA error\n")) << run.errors;
    EXPECT_NE(run.errors.find(": error: the scene has no "), std::string::npos) << run.errors;
  }
  if (run.status == kExitScriptError) {
    EXPECT_NE(run.errors.find(": error: "), std::string::npos) << run.errors.substr(0, 2000);
  }
  std::istringstream lines(run.errors);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 600u) << line.substr(0, 200);
  }
}

// Runs every case in a fresh directory and checks its status, its output, the image it leaves
// and that every other file stays as it was.
void RunCases(const std::vector<HostileCase>& cases, const std::string& arguments = "--batch") {
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(arguments);
    TempDir dir;
    for (const auto& [name, contents] : c.files) dir.Write(name, contents);
    std::set<std::string> after = FilesBelow(dir.path());
    if (!c.image.name.empty()) after.insert(c.image.name);
    const ProgramRun run = RunBounded(dir, arguments, c.limits, c.memory_kb);
    ASSERT_NE(run.status, kTimedOut) << "still running after " << kSecondsPerRun << " s";
    EXPECT_EQ(run.status, c.status) << run.output.substr(0, 2000);
    // The text expected is on standard output or, for a note, on standard error.
    const auto shows = [&](const std::string& stream) {
      return c.anywhere ? stream.find(c.expected) != std::string::npos
                        : EndsWith(stream, c.expected);
    };
    EXPECT_TRUE(shows(run.output) || shows(run.errors))
        << "output ends with:\n"
        << run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0) << "\nerrors:\n"
        << run.errors.substr(0, 400) << "\nexpected:\n"
        << c.expected;
    ExpectErrorsFitTheStatus(run);
    EXPECT_EQ(FilesBelow(dir.path()), after);
    for (const auto& [name, contents] : c.files) {
      if (name != c.image.name) {
        EXPECT_EQ(dir.Read(name), contents) << name;
      }
    }
    if (!c.image.name.empty()) {
      EXPECT_EQ(fs::file_size(fs::path(dir.path()) / c.image.name), c.image.bytes);
    }
  }
}

std::string Report(int line, const std::string& message) {
  return "\n Parser Error - line: " + std::to_string(line) + " - " + message + "\n";
}

std::string StoppedOn(const std::string& character, int line) {
  return "\n Syntaxic analyser stopped on character: '" + character +
         "'\n Please review the script\n Parser Error - line: " + std::to_string(line) + "\n";
}

// Three lines that make a complete scene (without lights or objects), tiny and cheap, and the
// image it writes.
const std::string kHead =
    "camera { position <0 -5 0> look_at <0 0 0> }\n"
    "settings { resolution 4 3 output_type \"ppm\" output_name \"out\" }\n"
    "surface { color 1 1 1 ambient 0.5 diffuse 0.5 }\n";

const Image kOut{"out.ppm", 11 + 4 * 3 * 3};  // "P6\n4 3\n255\n" and the pixels

// The end of the statistics and the line that starts the render.
std::string Rendered(int lights = 0) {
  return " Number of light(s):\t\t" + std::to_string(lights) + "\n Rendering to: out.ppm\n";
}

const std::string kMissingCamera = " Missing camera!";

Files Scene(const std::string& text) {
  return {{"scene.vtr", text}};
}

TEST(Hostile, LexerAndReaderErrors) {
  RunCases({
      {"a character that starts no token", Scene("camera { position @"), 255, StoppedOn("@", 1)},
      {"a word cannot start with _", Scene("\n\n_x"), 255, StoppedOn("_", 3)},
      {"commas between components", Scene("camera { position <0,0,0> }"), 255, StoppedOn(",", 1)},
      {"string without its delimiter", Scene("settings { output_type ppm }"), 255,
       Report(1, " string expected")},
      {"string not closed", Scene("settings {\n output_type \"ppm }"), 255,
       Report(2, " '\"' string delimiter expected")},
      {"string with a blank", Scene("settings { output_name \"my out\" }"), 255,
       Report(1, " '\"' string delimiter expected")},
      {"decimal missing", Scene("camera {\n\n fov x }"), 255, Report(3, " Decimal value expected")},
      {"integer missing", Scene("settings { aa_distance }"), 255,
       Report(1, " Integer value expected")},
      {"integer beyond 32 bits", Scene("settings { aa_distance 2147483648 }"), 255,
       Report(1, " integer value out of range")},
      {"integer far beyond 32 bits", Scene("camera { samples -99999999999999999999 }"), 255,
       Report(1, " integer value out of range")},
      {"vector without <", Scene("camera { position 0 0 0 }"), 255,
       Report(1, " Opening backet '<' expected before x component")},
      {"vector x missing", Scene("camera { position < }"), 255, Report(1, " x component expected")},
      {"vector y missing", Scene("camera { position <1 y"), 255,
       Report(1, " y component expected")},
      {"vector z missing", Scene("camera { position <1 2>"), 255,
       Report(1, " z componente expected")},
      {"vector without >", Scene("camera { position <1 2 3 4>"), 255,
       Report(1, " Closing bracket '>' expected after z component")},
      {"undeclared colour", Scene("surface { color #nowhere }"), 255,
       Report(1, " Color declaration not found")},
      {"red missing", Scene("surface { color red }"), 255, Report(1, " Red component expected")},
      {"green missing", Scene("surface { color 1 }"), 255, Report(1, " Green component expected")},
      {"blue missing", Scene("surface { color 1 1 }"), 255, Report(1, " Blue component expeced")},
      {"unknown top-level term", Scene("\nmove"), 255,
       "\n Scene parser returned error: 0 'move'\n" + Report(2, " Unkown term")},
      {"stray closing brace", Scene("}"), 255,
       "\n Scene parser returned error: 11 ''\n" + Report(1, " Unkown term")},
  });
}

TEST(Hostile, OverLongWordsNumbersStringsAndNames) {
  const std::string word255(255, 'w');
  const std::string name67(67, 'n');
  RunCases({
      {"word of 256 characters", Scene(std::string(256, 'w')), 255,
       Report(1, " word longer than 255 characters")},
      {"word of 255 characters is a word", Scene(word255), 255,
       "\n Scene parser returned error: 0 '" + word255 + "'\n" + Report(1, " Unkown term")},
      {"word of 100000 characters", Scene(std::string(100000, 'w')), 255,
       Report(1, " word longer than 255 characters")},
      {"number of 256 digits", Scene("camera { fov " + std::string(256, '9') + " }"), 255,
       Report(1, " number longer than 255 characters")},
      {"number of 255 digits is a number",
       Scene("camera { position <0 -5 0> look_at <0 0 0> fov " + std::string(255, '9') +
             " }\nsettings { output_type \"gif\" }"),
       255, Report(2, " invalid output file type specified")},
      {"string of 256 characters",
       Scene("settings { output_name \"" + std::string(256, 'n') + "\" }"), 255,
       Report(1, " word longer than 255 characters")},
      {"declared name of 68 characters",
       Scene("declare \"" + std::string(68, 'n') + "\" color 1 1 1"), 255,
       Report(1, " declared name longer than 67 characters")},
      {"declared name of 67 characters is used",
       Scene("declare \"" + name67 + "\" color 1 1 1\n" + kHead + "surface { color #" + name67 +
             " }\nsurface { color #" + name67 + "x }"),
       255, Report(6, " Color declaration not found")},
  });
}

TEST(Hostile, BinaryGarbageNulBytesAndUnterminatedComments) {
  RunCases({
      {"a NUL byte", Scene(std::string("camera\0{", 8)), 255, StoppedOn(std::string(1, '\0'), 1)},
      {"a control byte", Scene("\n\x01\xff"), 255, StoppedOn("\x01", 2)},
      {"a byte above 127", Scene("\xfe"), 255, StoppedOn("\xfe", 1)},
      {"garbage inside comments is skipped",
       Scene(std::string("[\0\xff\x01\n]\n; \xfe\0\n", 12) + "[ \x80 ]"), 2, kMissingCamera},
      {"unterminated block comment", Scene(kHead + "[ the rest is never closed\n sphere {"), 0,
       Rendered(), kOut, true},
      {"block comment swallowing the scene", Scene("[" + kHead), 2, kMissingCamera},
      {"line comment on the last line", Scene(kHead + "; no newline after this"), 0, Rendered(),
       kOut, true},
      {"empty script", Scene(""), 2, kMissingCamera},
  });
}

// kHead with every line end replaced by line_end.
std::string HeadWithLineEnds(const std::string& line_end) {
  std::string text;
  for (const char c : kHead) text += c == '\n' ? line_end : std::string(1, c);
  return text;
}

// Old Mac files end their lines with a carriage return alone, DOS files with one before the
// line feed: either way each line end counts once and ends a ";" comment.
TEST(Hostile, LineEndsOfOldMacAndDosFiles) {
  RunCases({
      {"carriage returns count lines", Scene("camera {\r\r fov x }"), 255,
       Report(3, " Decimal value expected")},
      {"carriage return and line feed count once", Scene("camera {\r\n\r\n fov x }"), 255,
       Report(3, " Decimal value expected")},
      {"a comment ends at a carriage return",
       Scene("; the scene follows\r" + HeadWithLineEnds("\r")), 0, Rendered(), kOut, true},
      {"an error after a comment in a Mac file",
       Scene("; one\r; two\r" + HeadWithLineEnds("\r") + "sphere { radius -1 }"), 255,
       Report(6, " sphere radius must be greater than 0")},
  });
}

// A chain of includes: scene.vtr includes f1.vtr, which includes f2.vtr, ... up to f<depth>.vtr,
// which holds the scene.
Files IncludeChain(int depth) {
  Files files;
  files.push_back({"scene.vtr", "include \"f1.vtr\"\n"});
  for (int i = 1; i < depth; ++i) {
    files.push_back(
        {"f" + std::to_string(i) + ".vtr", "include \"f" + std::to_string(i + 1) + ".vtr\"\n"});
  }
  files.push_back({"f" + std::to_string(depth) + ".vtr", kHead});
  return files;
}

TEST(Hostile, IncludeCyclesChainsAndMissingFiles) {
  RunCases({
      {"a script including itself", Scene("\ninclude \"scene.vtr\""), 255,
       Report(2, " Scene file: scene.vtr includes itself")},
      {"a cycle through two files",
       {{"scene.vtr", "include \"a.vtr\""},
        {"a.vtr", "include \"sub\\b.vtr\""},
        {"sub/b.vtr", "include \"a.vtr\""}},
       255,
       Report(1, " Scene file: a.vtr includes itself")},
      {"a cycle through another spelling of the same name",
       {{"scene.vtr", "include \"sub\\b.vtr\""}, {"sub/b.vtr", "include \"sub\\..\\sub\\b.vtr\""}},
       255,
       Report(1, " Scene file: sub\\..\\sub\\b.vtr includes itself")},
      {"63 nested includes", IncludeChain(63), 0, Rendered(), kOut, true},
      {"64 nested includes", IncludeChain(64), 255,
       // Each include is read before the newline after it: every file is still on line 1.
       Report(1, " Scene file: f64.vtr nested deeper than 64 included files")},
      {"missing file", Scene(kHead + "include \"none.vtr\""), 255,
       "\n Scene file: none.vtr could no be opened\n"},
      {"missing directory", Scene("include \"nowhere\\none.vtr\""), 255,
       "\n Scene file: nowhere\\none.vtr could no be opened\n"},
      {"a directory in place of a file",
       {{"scene.vtr", "include \"sub\""}, {"sub/x.vtr", kHead}},
       255,
       "\n Scene file: sub could no be opened\n"},
      {"an empty name", Scene("include \"\"\""), 255, "\n Scene file:  could no be opened\n"},
  });
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Files 0 to levels - 1 each include the next one twice; the last holds leaf.
Files IncludeTree(int levels, const std::string& leaf) {
  Files files;
  for (int i = 0; i < levels; ++i) {
    const std::string next = "t" + std::to_string(i + 1) + ".vtr";
    files.push_back({i == 0 ? "scene.vtr" : "t" + std::to_string(i) + ".vtr",
                     "include \"" + next + "\"\ninclude \"" + next + "\"\n"});
  }
  files.push_back({"t" + std::to_string(levels) + ".vtr", leaf});
  return files;
}

// However the includes fan out, a load opens at most 65536 of them: each opening prints its
// "Parsing" line, so the lines count the work done before the limit stops it.
TEST(Hostile, IncludeOpeningsAreLimitedPerLoad) {
  const std::string too_many = " is one include too many (at most 65536 in one load)";
  const struct {
    const char* what;
    Files files;
    std::string ending;
    std::size_t parsed;  // scripts read, the first one counted
  } cases[] = {
      {"65536 includes of one file",
       {{"scene.vtr", kHead + Repeat("include \"a.vtr\"\n", 65536)}, {"a.vtr", ""}},
       Rendered(),
       65537},
      {"65537 includes of one file",
       {{"scene.vtr", Repeat("include \"a.vtr\"\n", 65537)}, {"a.vtr", ""}},
       Report(65537, " Scene file: a.vtr" + too_many),
       65537},
      {"41 files each including the next twice (2^41 - 2 includes)", IncludeTree(40, ""),
       too_many + "\n", 65537},
      {"21 files making 2^20 spheres", IncludeTree(20, "sphere { center <0 0 0> radius 1 }\n"),
       too_many + "\n", 65537},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, contents] : c.files) dir.Write(name, contents);
    const ProgramRun run = RunBounded(dir);
    ASSERT_NE(run.status, kTimedOut);
    EXPECT_EQ(run.status, c.ending == Rendered() ? 0 : 255);
    const std::size_t end = run.output.find(c.ending);
    ASSERT_NE(end, std::string::npos) << run.output.substr(run.output.size() - 300);
    EXPECT_EQ(CountOf(run.output, "\n Parsing "), c.parsed);
    if (c.ending != Rendered()) {
      EXPECT_EQ(end + c.ending.size(), run.output.size());
      EXPECT_EQ(FilesBelow(dir.path()).size(), c.files.size());  // no image
    }
  }
}

// 200000 declared colours and 200000 uses of them: names are looked up in a table, so the load
// ends well within its bound (searching the declarations from the newest took minutes). The
// error on the last line shows every use read, and the latest declaration of a name winning
// from its directive on (the first use of c7 is in range, the second is not).
TEST(Hostile, ManyDeclarationsAndUses) {
  std::string declarations;
  std::string uses;
  for (int i = 0; i < 200000; ++i) {
    declarations += "declare \"c" + std::to_string(i) + "\" color 0.5 0.5 0.5\n";
    uses += "surface { color #c" + std::to_string(199999 - i) + " }\n";
  }
  const std::string twice =
      "declare \"c7\" color 1 1 1\nsurface { color #c7 }\n"
      "declare \"c7\" color 2 2 2\nsurface { color #c7 }\n";
  RunCases({
      {"200000 of each", Scene(kHead + declarations + uses + twice), 255,
       Report(200000 * 2 + 3 + 4, " invalid color component(s)")},
  });
}

TEST(Hostile, MissingSceneAndDirectoryAsScene) {
  TempDir dir;
  ProgramRun run = RunBounded(dir, "--batch none.vtr");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output, "\n Scene file: none.vtr could no be opened\n");
  EXPECT_EQ(run.errors,
            "veltra: error: cannot open scene file 'none.vtr': No such file or directory\n");
  dir.Write("sub/scene.vtr", kHead);
  run = RunBounded(dir, "--batch sub");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output, "\n Scene file: sub could no be opened\n");
  EXPECT_EQ(run.errors, "veltra: error: cannot open scene file 'sub': Is a directory\n");
}

std::string Settings(const std::string& resolution, const std::string& type = "ppm") {
  return "settings { resolution " + resolution + " output_type \"" + type +
         "\" output_name \"out\" }";
}

TEST(Hostile, HugeAndNegativeCountsSizesAndResolutions) {
  const std::string at_least_one = " image width and height must be at least 1";
  const std::string too_large = " image too large (more than 2147483648 bytes of pixels)";
  RunCases({
      {"zero resolution", Scene(Settings("0 0")), 255, Report(1, at_least_one)},
      {"negative width", Scene(Settings("-1 5")), 255, Report(1, at_least_one)},
      {"most negative height", Scene(Settings("5 -2147483648")), 255, Report(1, at_least_one)},
      {"largest sides", Scene(Settings("2147483647 2147483647")), 255, Report(1, too_large)},
      {"bytes beyond 32 bits", Scene(Settings("50000 50000")), 255, Report(1, too_large)},
      {"bytes just beyond 2^31", Scene(Settings("26755 26755")), 255, Report(1, too_large)},
      {"a long thin image beyond 2^31 bytes", Scene(Settings("715827883 1")), 255,
       Report(1, too_large)},
      {"TGA wider than its header allows", Scene(Settings("65536 1", "tga")), 255,
       Report(1, " image too large for a TGA file (at most 65535 pixels each way)")},
      {"no camera samples", Scene("camera { samples 0 }"), 255,
       Report(1, " camera samples must be greater than 0")},
      {"negative camera samples", Scene("camera { camera_samples -2147483648 }"), 255,
       Report(1, " camera samples must be greater than 0")},
      {"negative light samples", Scene("light { samples -1 }"), 255,
       Report(1, " smooth light samples must be greater than 0")},
      {"negative light radius", Scene("light { radius -1e308 }"), 255,
       Report(1, " smooth light radius must be greater than 0")},
      {"polygon declaring 2147483647 vertices",
       Scene("polygon { 2147483647 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0> }"),
       255, Report(1, " Too few vertices in polygon structure")},
      {"polygon declaring three vertices",
       Scene("polygon { 3 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> }"), 255,
       Report(1, " valid number of vertices expected")},
      {"polygon declaring a negative count", Scene("polygon { -2147483648 }"), 255,
       Report(1, " valid number of vertices expected")},
      {"negative reflection samples are accepted",
       Scene(kHead + "surface { reflection 0.5 reflection_type \"fuzzy\" reflection_samples "
                     "-2147483648 }\nsphere { center <0 0 0> radius 1 }\n"),
       0, Rendered(), kOut, true},
  });
}

TEST(Hostile, DegenerateGeometry) {
  RunCases({
      {"plane with a zero normal", Scene(kHead + "plane { normal <0 0 0> distance 1 }"), 255,
       Report(4, " plane normal cannot be <0 0 0>")},
      {"sphere of radius 0", Scene(kHead + "sphere { center <0 0 0> radius 0 }"), 255,
       Report(4, " sphere radius must be greater than 0")},
      {"cylinder with a zero-length axis",
       Scene(kHead + "cylinder { base <1 1 1> cap <1 1 1> radius 1 }"), 0, Rendered(), kOut, true},
      {"cone with a zero-length axis",
       Scene(kHead + "cone { base <0 0 0> cap <0 0 0> base_radius 1 cap_radius 0 }"), 0, Rendered(),
       kOut, true},
      {"disc with a zero normal", Scene(kHead + "disc { normal <0 0 0> center <0 0 0> radius 1 }"),
       0, Rendered(), kOut, true},
      {"triangle with collinear vertices",
       Scene(kHead + "triangle { vertex <0 0 0> vertex <1 1 1> vertex <2 2 2> }"), 0, Rendered(),
       kOut, true},
      {"triangle with one point thrice",
       Scene(kHead + "triangle { vertex <0 0 0> vertex <0 0 0> vertex <0 0 0> }"), 0, Rendered(),
       kOut, true},
      {"polygon with collinear vertices",
       Scene(kHead + "polygon { 4 vertex <0 0 0> vertex <1 0 0> vertex <2 0 0> vertex <3 0 0> }"),
       0, Rendered(), kOut, true},
      {"patch with zero normals",
       Scene(kHead + "patch { vertex <0 0 0> normal <0 0 0> vertex <1 0 0> normal <0 0 0> "
                     "vertex <0 1 0> normal <0 0 0> }"),
       0, Rendered(), kOut, true},
      {"smooth triangle with collinear vertices",
       Scene(kHead + "smooth_triangle { vertex <0 0 0> normal <0 0 1> vertex <1 0 0> normal "
                     "<0 0 1> vertex <2 0 0> normal <0 0 1> }"),
       0, Rendered(), kOut, true},
      {"triangle spanning 1e308",
       Scene(kHead + "triangle { vertex <1e308 0 0> vertex <-1e308 1e308 0> vertex <0 0 1e308> }"),
       0, Rendered(), kOut, true},
      {"coordinates of 1e308",
       Scene(kHead + "sphere { center <1e308 -1e308 1e308> radius 1e308 }\n"
                     "cylinder { base <-1e308 0 0> cap <1e308 0 0> radius 1e308 }\n"
                     "plane { normal <1e308 1e308 1e308> distance 1e308 }\n"
                     "light { position <1e308 1e308 1e308> color 1e308 1e308 1e308 }"),
       0, Rendered(1), kOut, true},
      {"infinite coordinates (1e999)",
       Scene(kHead + "sphere { center <1e999 0 0> radius 1e999 }\n"
                     "disc { normal <1e999 0 -1e999> center <0 0 0> radius 1 }\n"
                     "cone { base <0 0 -1e999> cap <0 0 1e999> base_radius 1 cap_radius 2 }"),
       0, Rendered(), kOut, true},
      {"camera looking at its own position", Scene("camera { position <1 1 1> look_at <1 1 1> }"),
       255, Report(1, " camera look_at must differ from its position")},
      {"camera up along the view", Scene("camera { position <0 0 0> look_at <0 0 -1e308> }"), 255,
       Report(1, " camera up vector must not be parallel to the viewing direction")},
      {"camera with extreme angles and lens",
       Scene("camera { position <0 -5 0> look_at <0 0 0> fov 1e308 ratio 0 aperture 1e308 "
             "focal_length -1e308 samples 2 }\n" +
             kHead.substr(kHead.find('\n') + 1) + "sphere { center <0 0 0> radius 1 }"),
       0, Rendered(), kOut, true},
  });
}

// A PLY header of three vertices and the given number of triangles, in this encoding.
std::string PlyHead(const std::string& format, int faces = 1) {
  return "ply\nformat " + format +
         " 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face " +
         std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

Files MeshScene(const std::string& block, const std::string& name, const std::string& contents) {
  return {{"scene.vtr", kHead + block}, {name, contents}};
}

std::string MeshBlock(const std::string& file) {
  return "mesh { file \"" + file + "\" }\n";
}

TEST(Hostile, MeshFiles) {
  const std::string triangle = PlyHead("ascii") + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  std::string binary = PlyHead("binary_little_endian") + std::string(36, '\0') + "\x03";
  binary += std::string(12, '\0');
  RunCases({
      {"a file that is not there", MeshScene(MeshBlock("none.ply"), "other.ply", triangle), 255,
       Report(4, " Mesh file none.ply: cannot be opened")},
      {"a directory", MeshScene(MeshBlock("models"), "models/a.ply", triangle), 255,
       Report(4, " Mesh file models: cannot be opened")},
      {"an OBJ under a PLY's name", MeshScene(MeshBlock("m.ply"), "m.ply", "v 0 0 0\nf 1 1 1\n"),
       255, Report(4, " Mesh file m.ply: not a PLY file (it does not start with 'ply')")},
      {"a PLY under an OFF's name", MeshScene(MeshBlock("m.off"), "m.off", triangle), 255,
       Report(4, " Mesh file m.off: not an OFF file (it does not start with 'OFF')")},
      {"a truncated binary PLY",
       MeshScene(MeshBlock("m.ply"), "m.ply", binary.substr(0, binary.size() - 5)), 255,
       Report(4, " Mesh file m.ply: the file ends before the 1 face records its header promises")},
      {"a header promising more vertices than the file holds",
       MeshScene(
           MeshBlock("m.ply"), "m.ply",
           "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
           "property float y\nproperty float z\nend_header\n" +
               std::string(64, '\0')),
       255,
       Report(4,
              " Mesh file m.ply: the file ends before the 2000000000 vertex records its "
              "header promises")},
      {"an OFF header promising more than the file holds",
       MeshScene(MeshBlock("m.off"), "m.off", "OFF\n3000000000 3000000000 0\n0 0 0\n"), 255,
       Report(4,
              " Mesh file m.off: the file ends before the 3000000000 vertices and 3000000000 "
              "faces its header promises")},
      {"a face index beyond the vertices",
       MeshScene(MeshBlock("m.ply"), "m.ply", PlyHead("ascii") + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"),
       255, Report(4, " Mesh file m.ply: triangle 0 names vertex 3, beyond the 3 vertices")},
      {"a NaN coordinate",
       MeshScene(MeshBlock("m.ply"), "m.ply",
                 PlyHead("ascii") + "0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n"),
       255, Report(4, " Mesh file m.ply: vertex 1 has a coordinate that is not a finite number")},
      {"an infinite coordinate",
       MeshScene(MeshBlock("m.ply"), "m.ply",
                 PlyHead("ascii") + "0 0 0\n1 0 0\n0 1e999 0\n3 0 1 2\n"),
       255, Report(4, " Mesh file m.ply: vertex 2 has a coordinate that is not a finite number")},
      {"a mesh of no triangles",
       MeshScene(MeshBlock("m.ply"), "m.ply", PlyHead("ascii", 0) + "0 0 0\n1 0 0\n0 1 0\n"), 255,
       Report(4, " Mesh file m.ply: holds no triangles")},
      {"degenerate triangles, kept and counted",
       MeshScene(MeshBlock("m.ply"), "m.ply",
                 PlyHead("ascii", 2) + "0 0 0\n1 0 0\n2 0 0\n3 0 1 2\n3 0 0 1\n"),
       0, " Warning: mesh m.ply has 2 degenerate triangles (kept, never hit)\n", kOut, true},
      {"an error in a block over several lines is reported at its first",
       MeshScene("\nmesh {\n  file \"m.ply\"\n  smooth \"on\"\n}\n", "m.ply", "ply\n"), 255,
       Report(5, " Mesh file m.ply: PLY header without end_header")},
  });
}

TEST(Hostile, MeshFileLargerThanTheMemoryAllowed) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
  TempDir dir;
  dir.Write("scene.vtr", kHead + MeshBlock("big.ply"));
  const std::string big = dir.Write("big.ply", PlyHead("binary_little_endian"));
  fs::resize_file(big, std::uintmax_t{2} << 30);  // 2 GB, sparse
  std::string output;
  const int status = RunCommand(
      dir.path(), "ulimit -v 1048576 && exec " + TimeBound() + "'" VELTRA_BINARY "' --batch",
      &output);
  EXPECT_EQ(status, 255) << output;
  EXPECT_TRUE(EndsWith(output, Report(4, " Mesh file big.ply: memory allocation failed")))
      << output;
  EXPECT_FALSE(dir.Exists("out.ppm"));
}

TEST(Hostile, SceneWithoutObjectsAndManyCoincidentObjects) {
  // All in view and in one place: no box of the hierarchy can be passed over.
  const std::string sphere = "sphere { center <0 0 0> radius 1 }\n";
  const std::string light = "light { position <-3 -5 4> color 1 1 1 }\n";
  RunCases({
      {"no objects", Scene(kHead), 0,
       " Number of sphere(s):\t\t0\n Number of ring(s):\t\t0\n Number of plane(s):\t\t0\n"
       " Number of cone(s):\t\t0\n Number of cylinder(s):\t\t0\n Number of disc(s):\t\t0\n"
       " Number of polygon(s):\t\t0\n Number of triangle(s):\t\t0\n"
       " Number of patch(es):\t\t0\n Number of surface(s):\t\t1\n" +
           Rendered(),
       kOut, true},
      {"100000 coincident spheres", Scene(kHead + light + Repeat(sphere, 100000)), 0,
       " Number of sphere(s):\t\t100000\n"
       " Number of ring(s):\t\t0\n Number of plane(s):\t\t0\n Number of cone(s):\t\t0\n"
       " Number of cylinder(s):\t\t0\n Number of disc(s):\t\t0\n Number of polygon(s):\t\t0\n"
       " Number of triangle(s):\t\t0\n Number of patch(es):\t\t0\n"
       " Number of surface(s):\t\t1\n" +
           Rendered(1),
       kOut, true},
  });
}

std::string SettingsNamed(const std::string& name, const std::string& resolution = "4 3",
                          const std::string& more_settings = "") {
  return "camera { position <0 -5 0> look_at <0 0 0> }\n"
         "settings { resolution " +
         resolution + " output_type \"ppm\" output_name \"" + name + "\" " + more_settings +
         "}\n"
         "surface { color 1 1 1 ambient 0.5 diffuse 0.5 }\n"
         "sphere { center <0 0 0> radius 1 }\n";
}

// A scene reads and writes only inside the working directory, its own directory and the
// directories -I and --allow-path add: every other name, leaving by ".." steps or through a
// symbolic link, is refused before anything is read or written (a name cannot start with "/").
// The run works in work/, beside outside/, which holds an earlier image and a script.
TEST(Hostile, ScenesStayInsideTheirDirectories) {
  const std::string earlier = "P6\n1 1\n255\nold";
  const std::string outside_image = " Cannot create the image file ";
  const struct {
    const char* what;
    std::string scene;  // work/scene.vtr, or outside/scene.vtr when arguments name it
    std::string arguments;
    int status;
    std::string ending;    // where the output ends (or, for a render, a part of it)
    bool outside_written;  // outside/out.ppm replaced by a 4 x 3 image
  } cases[] = {
      {"an image named out by .. steps", SettingsNamed("d\\..\\..\\outside\\out"), "--batch", 3,
       outside_image + "d/../../outside/out.ppm: it is outside the scene's directories\n", false},
      {"an image through a symbolic link", SettingsNamed("link\\out"), "--batch", 3,
       outside_image + "link/out.ppm: it is outside the scene's directories\n", false},
      {"an include named out by .. steps", "include \"d\\..\\..\\outside\\inc.vtr\"", "--batch",
       255, "\n Scene file: d\\..\\..\\outside\\inc.vtr is outside the scene's directories\n",
       false},
      {"an include of a system file", "include \"d\\..\\..\\..\\..\\..\\etc\\passwd\"", "--batch",
       255,
       "\n Scene file: d\\..\\..\\..\\..\\..\\etc\\passwd is outside the scene's "
       "directories\n",
       false},
      {"an include through a symbolic link", "include \"link\\inc.vtr\"", "--batch", 255,
       "\n Scene file: link\\inc.vtr is outside the scene's directories\n", false},
      {"a mesh file named out by .. steps", "mesh { file \"d\\..\\..\\outside\\m.ply\" }",
       "--batch", 255,
       Report(1, " Mesh file d/../../outside/m.ply: it is outside the scene's directories"), false},
      {".. steps that stay inside", "include \"d\\..\\inside.vtr\"", "--batch", 0,
       " Rendering to: out.ppm\n", false},
      {"--allow-path lets both in",
       "include \"d\\..\\..\\outside\\inc.vtr\"\n" + SettingsNamed("d\\..\\..\\outside\\out"),
       "--batch --allow-path ../outside", 0, " Rendering to: d/../../outside/out.ppm\n", true},
      {"-I lets its directory in", "include \"inc.vtr\"", "--batch -I ../outside", 0,
       " Rendering to: out.ppm\n", false},
      {"an image named by -o is the user's choice", kHead, "--batch -o ../outside/out.ppm", 0,
       " Rendering to: ../outside/out.ppm\n", true},
      {"the scene's own directory is allowed", "include \"d\\..\\..\\outside\\inc.vtr\"",
       "--batch ../outside/scene.vtr", 0, " Rendering to: out.ppm\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string work = dir.path() + "/work";
    dir.Write("outside/out.ppm", earlier);
    dir.Write("outside/inc.vtr", kHead);
    dir.Write("work/d/keep", "");
    dir.Write("work/inside.vtr", kHead);
    const bool scene_outside = c.arguments.find("../outside/scene.vtr") != std::string::npos;
    dir.Write(scene_outside ? "outside/scene.vtr" : "work/scene.vtr", c.scene);
    std::filesystem::create_directory_symlink(dir.path() + "/outside", work + "/link");
    ProgramRun run;
    run.status = RunCommand(work, BoundedCommand("", c.arguments), &run.output);
    ASSERT_NE(run.status, kTimedOut);
    EXPECT_EQ(run.status, c.status) << run.output;
    const bool matches = c.status == 0 ? run.output.find(c.ending) != std::string::npos
                                       : EndsWith(run.output, c.ending) ||
                                             run.output.find(c.ending) != std::string::npos;
    EXPECT_TRUE(matches) << run.output.substr(run.output.size() > 600 ? run.output.size() - 600
                                                                      : 0);
    if (!c.outside_written) {
      EXPECT_EQ(dir.Read("outside/out.ppm"), earlier);
    }
    if (c.outside_written) {
      EXPECT_EQ(dir.Read("outside/out.ppm").size(), std::string("P6\n4 3\n255\n").size() + 36);
    }
    std::vector<std::string> outside = {"inc.vtr", "out.ppm"};
    if (scene_outside) outside.push_back("scene.vtr");
    EXPECT_EQ(Listing(dir.path() + "/outside"), outside);
  }
}

TEST(Hostile, OutputThatCannotBeWritten) {
  const std::string cannot_create = " Cannot create the image file ";
  const std::string long_name(251, 'n');  // with ".ppm", the longest name a file may have
  const std::string earlier = "P6\n1 1\n255\nold";
  RunCases({
      {"a directory in the way",
       {{"scene.vtr", SettingsNamed("out")}, {"out.ppm/keep", "x"}},
       3,
       cannot_create + "out.ppm: Is a directory\n",
       {},
       true},
      {"a missing directory",
       Scene(SettingsNamed("nowhere\\out")),
       3,
       cannot_create + "nowhere/out.ppm: No such file or directory\n",
       {},
       true},
      {"a name too long for the file system",
       Scene(SettingsNamed(long_name + "x")),
       3,
       cannot_create + long_name + "x.ppm: File name too long\n",
       {},
       true},
      {"the longest name the file system takes",
       Scene(SettingsNamed(long_name)),
       0,
       " Rendering to: " + long_name + ".ppm\n",
       {long_name + ".ppm", 47},
       true},
      {"a write failing part way keeps the earlier image",
       {{"scene.vtr", SettingsNamed("out", "200 200")}, {"out.ppm", earlier}},
       3,
       " Cannot write the image file out.ppm: File too large\n",
       {},
       true,
       // 10 blocks of 512 bytes: far less than the 120000 bytes of pixels.
       "ulimit -f 10 && "},
      {"a write-protected image is kept, as a plain write would keep it",
       {{"scene.vtr", SettingsNamed("out")}, {"out.ppm", earlier}},
       3,
       cannot_create + "out.ppm: Permission denied\n",
       {},
       true,
       "chmod a-w out.ppm && "},
      {"a wide image",
       Scene(SettingsNamed("out", "20000 1")),
       0,
       " Rendering to: out.ppm\n",
       {"out.ppm", 15 + 20000 * 3},
       true},
      {"a tall image",
       Scene(SettingsNamed("out", "1 20000")),
       0,
       " Rendering to: out.ppm\n",
       {"out.ppm", 15 + 20000 * 3},
       true},
  });
}

// Memory that runs out during the render, on one thread or several: nothing is written, the
// earlier image stays and the status says so. The render's own buffers go first: a row of
// 300 MB beside the image's 300 MB.
TEST(Hostile, MemoryRunningOutDuringTheRender) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer ends the program when new fails";
  const std::string earlier = "P6\n1 1\n255\nold";
  const std::string failed = "\n 0%" + std::string(60, '-') + "100%\n Memory alloction failed.\n";
  const std::vector<HostileCase> cases = {
      {"a row buffer beyond the address space",
       {{"scene.vtr", SettingsNamed("out", "100000000 1")}, {"out.ppm", earlier}},
       1,
       failed,
       {},
       false,
       "",
       500000},
      {"quick rows beyond the address space",
       {{"scene.vtr", SettingsNamed("out", "40000000 2", "aa_type \"quick\"")},
        {"out.ppm", earlier}},
       1,
       failed,
       {},
       false,
       "",
       500000},
  };
  for (const char* threads : {"-j 1", "-j 2", "-j 8"}) {
    RunCases(cases, std::string("--batch ") + threads);
  }
}

// Memory that runs out while a large scene is loaded and built ends the run alike on one
// thread and on eight: the threads that lex ahead, fault pages in and build the hierarchy take
// little address space of their own (small stacks, one shared heap), so the eight threads run
// out where one does, here in the hierarchy build; with more room both render.
TEST(Hostile, MemoryRunningOutWhileLoadingAlikeOnAnyNumberOfThreads) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address space cannot be capped";
  const std::string scene = kHead + Repeat("sphere { center <0 0 0> radius 1 }\n", 300000);
  const std::vector<HostileCase> cases = {
      {"300000 spheres in 100 MB", Scene(scene), 1, kOutOfMemoryText, {}, false, "", 100000},
      {"300000 spheres in 180 MB", Scene(scene), 0, Rendered(), kOut, true, "", 180000},
  };
  RunCases(cases, "--batch -j 1");
  RunCases(cases, "--batch -j 8");
}

// Whether a run on these threads under an address-space cap of cap_kb gets through the load of
// scene.vtr (its statistics are printed) and, if so, how the run ends.
struct CappedLoad {
  bool loaded = false;
  ProgramRun run;
};

CappedLoad LoadUnderCap(const TempDir& dir, int threads, long cap_kb) {
  CappedLoad load;
  load.run = RunBounded(dir, "--batch -j " + std::to_string(threads), "", cap_kb);
  load.loaded = load.run.output.find(" Number of sphere(s):\t\t300000\n") != std::string::npos;
  return load;
}

// The lexing helpers give back what they hold when memory runs short, and the parser lexes on
// alone from where it is: a load that one thread just gets through, eight get through in the
// same address space. The cap is found here by bisection on the run on one thread, to 64 KB.
TEST(Hostile, LoadOnEightThreadsInTheAddressSpaceOneNeeds) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address space cannot be capped";
  TempDir dir;
  dir.Write("scene.vtr", kHead + Repeat("sphere { center <0 0 0> radius 1 }\n", 300000));
  long fails = 16 * 1024;
  long loads = 1024 * 1024;
  ASSERT_FALSE(LoadUnderCap(dir, 1, fails).loaded);
  ASSERT_TRUE(LoadUnderCap(dir, 1, loads).loaded);
  int runs = 2;
  while (loads - fails > 64) {
    const long middle = fails + (loads - fails) / 2;
    (LoadUnderCap(dir, 1, middle).loaded ? loads : fails) = middle;
    ++runs;
  }
  EXPECT_LT(runs, 20);  // the bisection ends: about log2(1 GB / 64 KB) runs
  SCOPED_TRACE("one thread loads within " + std::to_string(loads) + " KB, not within " +
               std::to_string(fails));
  const CappedLoad one = LoadUnderCap(dir, 1, loads);
  ASSERT_TRUE(one.loaded);
  for (const int threads : {2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const CappedLoad many = LoadUnderCap(dir, threads, loads);
    const std::string& output = many.run.output;
    EXPECT_TRUE(many.loaded) << output.substr(output.size() -
                                              std::min<std::size_t>(output.size(), 300))
                             << many.run.errors;
  }
  // Below the cap, the load fails alike on one thread and on eight, at the same line.
  const CappedLoad short_one = LoadUnderCap(dir, 1, fails);
  ASSERT_FALSE(short_one.loaded);
  EXPECT_EQ(short_one.run.status, 255);
  const CappedLoad short_many = LoadUnderCap(dir, 8, fails);
  if (!short_many.loaded) {
    EXPECT_EQ(short_many.run.status, short_one.run.status);
    EXPECT_EQ(short_many.run.output, short_one.run.output);
    EXPECT_EQ(short_many.run.errors, short_one.run.errors);
  }
}

// A thread keeps no more than its sampler's buffers, and threads start only while those take
// no more memory than the image: these wide images render on eight threads within what they
// take on one (a 120 MB image and rows of 30 MB, or 90 MB for the quick sampler).
TEST(Hostile, WideImagesOnManyThreadsInTheMemoryOfOne) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address space cannot be capped";
  const Image image{"out.ppm", 18 + std::size_t{10000000} * 4 * 3};
  const std::vector<HostileCase> cases = {
      {"plain rows", Scene(SettingsNamed("out", "10000000 4")), 0, " Rendering to: out.ppm\n",
       image, true, "", 340000},
      {"quick rows", Scene(SettingsNamed("out", "10000000 4", "aa_type \"quick\"")), 0,
       " Rendering to: out.ppm\n", image, true, "", 340000},
  };
  RunCases(cases, "--batch -j 1");
  RunCases(cases, "--batch -j 8");
}

// An image name that is a link to a device: outside the scene's directories it is refused as
// such; where the user allows the device's directory, the message says what it is. Either
// way the link and the device are left alone.
TEST(Hostile, ImageNamedByALinkToADevice) {
  const struct {
    const char* arguments;
    std::string reason;
  } cases[] = {
      {"--batch", "it is outside the scene's directories"},
      {"--batch --allow-path /dev", "it is a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    dir.Write("scene.vtr", SettingsNamed("out"));
    fs::create_symlink("/dev/null", fs::path(dir.path()) / "out.ppm");
    const ProgramRun run = RunBounded(dir, c.arguments);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find(" Cannot create the image file out.ppm: " + c.reason + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_symlink(fs::path(dir.path()) / "out.ppm"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"out.ppm", "scene.vtr"}));
  }
}

// Include cycles are told by the files themselves: through a link, "d\..\x.vtr" names the x.vtr
// beside the link's target, another file than the x.vtr that includes it; the same file by
// another name is still a cycle.
TEST(Hostile, IncludeCyclesComparedByFileNotByName) {
  const struct {
    const char* what;
    std::string x;  // x.vtr, included by scene.vtr
    int status;
    std::string ending;
  } cases[] = {
      {"another file of the same name", "include \"d\\..\\x.vtr\"", 0, Rendered()},
      {"the same file through the link", "include \"d\\..\\..\\x.vtr\"", 255,
       Report(1, " Scene file: d\\..\\..\\x.vtr includes itself")},
      {"the same file through a second link", "include \"same.vtr\"", 255,
       Report(1, " Scene file: same.vtr includes itself")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("scene.vtr", "include \"x.vtr\"");
    dir.Write("x.vtr", c.x);
    dir.Write("real/x.vtr", kHead);
    dir.Write("real/sub/keep", "");
    fs::create_directory_symlink(fs::path(dir.path()) / "real" / "sub", fs::path(dir.path()) / "d");
    fs::create_symlink(fs::path(dir.path()) / "x.vtr", fs::path(dir.path()) / "same.vtr");
    const ProgramRun run = RunBounded(dir);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(c.status == 0 ? run.output.find(c.ending) != std::string::npos
                              : EndsWith(run.output, c.ending))
        << run.output;
  }
}

// Far more threads than rows, and than the system will start: the ones it starts share the
// rows and the image comes out whole.
TEST(Hostile, MoreThreadsThanTheSystemGives) {
  TempDir dir;
  dir.Write("scene.vtr", SettingsNamed("out"));
  const ProgramRun run = RunBounded(dir, "-j 999999 --batch");
  ASSERT_NE(run.status, kTimedOut);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"out.ppm", "scene.vtr"}));
  EXPECT_EQ(fs::file_size(fs::path(dir.path()) / "out.ppm"), kOut.bytes);
}

// Started without standard output, the program must not print into the image file, which
// would otherwise get the stream's number.
TEST(Hostile, ClosedStandardOutput) {
  TempDir dir;
  dir.Write("scene.vtr", SettingsNamed("out"));
  // A script of its own, so that the runner's capture of standard error stays outside it.
  TempDir scripts;
  const std::string script = scripts.Write("closed.sh", BoundedCommand("", "--batch >&-") + "\n");
  std::string output;
  EXPECT_EQ(RunCommand(dir.path(), "sh '" + script + "'", &output), 0) << output;
  EXPECT_EQ(dir.Read("out.ppm").size(), kOut.bytes);
  EXPECT_EQ(dir.Read("out.ppm").substr(0, 11), "P6\n4 3\n255\n");
}

// A render that would run for days.
const std::string kEndless =
    "camera { position <0 -5 0> look_at <0 0 0> aperture 0.5 samples 2147483647 }\n"
    "settings { resolution 64 64 output_type \"ppm\" output_name \"out\" }\n"
    "surface { color 1 1 1 ambient 0.5 diffuse 0.5 }\n"
    "sphere { center <0 0 0> radius 1 }\n";

// Starts the endless render in dir (after the shell commands in limits, ";"-ended) with its
// output in log, waits (for at most a minute) until its temporary file exists, sends it the
// signals, and gives its status and output.
ProgramRun Interrupt(const TempDir& dir, const std::string& kills, const std::string& limits = "") {
  TempDir scripts;
  const std::string script = scripts.Write(
      "interrupt.sh",
      limits +
          "'" VELTRA_BINARY
          "' --batch -W none > log 2>&1 & pid=$!; n=0; "
          "while ! ls .veltra-*.tmp > /dev/null 2>&1; do "
          "n=$((n+1)); if [ $n -gt 600 ]; then kill -KILL $pid; exit 124; fi; sleep 0.1; done; " +
          kills + "; wait $pid; status=$?; cat log; rm log; exit $status\n");
  ProgramRun run;
  run.status =
      RunCommand(dir.path(), MemoryBound() + TimeBound() + "sh '" + script + "'", &run.output);
  return run;
}

// Interrupted as soon as its output file exists, by any signal that ends a program: the
// temporary file goes, the earlier image stays, one line says so and the status tells which
// signal it was. Two signals back to back leave nothing behind either.
TEST(Hostile, InterruptedRender) {
  const std::string earlier = "P6\n1 1\n255\nold";
  const auto line = [](const std::string& name) {
    return "\n Render interrupted (" + name + "), no image written.\n";
  };
  const struct {
    const char* signal;
    int status;
    std::string line;
    int repeats = 1;
  } cases[] = {
      {"INT", 130, line("SIGINT")},
      {"TERM", 143, line("SIGTERM")},
      {"HUP", 129, line("SIGHUP")},
      {"QUIT", 131, line("SIGQUIT")},
      {"PIPE", 141, line("SIGPIPE")},  // on standard error, as standard output is gone
      {"ALRM", 142, line("SIGALRM")},
      {"USR2", 140, line("SIGUSR2")},
      // The second signal may end the program before the first has printed its line.
      {"TERM $pid; kill -TERM", 143, "", 20},
      {"INT $pid; kill -TERM", 0, "", 10},
  };
  for (const auto& c : cases) {
    for (int run = 0; run < c.repeats; ++run) {
      SCOPED_TRACE(std::string(c.signal) + " " + std::to_string(run));
      TempDir dir;
      dir.Write("scene.vtr", kEndless);
      dir.Write("out.ppm", earlier);
      const ProgramRun interrupted = Interrupt(dir, "kill -" + std::string(c.signal) + " $pid");
      ASSERT_NE(interrupted.status, kTimedOut) << interrupted.output;
      if (c.status != 0) {
        EXPECT_EQ(interrupted.status, c.status) << interrupted.output;
      } else {
        // Whichever signal is handled first gives the status.
        EXPECT_TRUE(interrupted.status == 130 || interrupted.status == 143) << interrupted.status;
      }
      if (!c.line.empty()) {
        EXPECT_TRUE(EndsWith(interrupted.output, c.line)) << interrupted.output.substr(0, 2000);
      }
      EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"out.ppm", "scene.vtr"}));
      EXPECT_EQ(dir.Read("out.ppm"), earlier);
    }
  }
}

// A crash during the render (here a fault signal sent to it) removes the temporary file and keeps
// the earlier image, and is still a crash: the program dies by the signal, printing nothing of
// its own. (AddressSanitizer reports SEGV, BUS and FPE itself, with a status of its own.)
TEST(Hostile, CrashDuringTheRenderLeavesNoTemporaryFile) {
  const std::string earlier = "P6\n1 1\n255\nold";
  const struct {
    const char* signal;
    int number;
    bool sanitizer_reports;
  } cases[] = {
      {"SEGV", SIGSEGV, true},  {"BUS", SIGBUS, true},    {"ILL", SIGILL, false},
      {"FPE", SIGFPE, true},    {"ABRT", SIGABRT, false}, {"SYS", SIGSYS, false},
      {"TRAP", SIGTRAP, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    TempDir dir;
    dir.Write("scene.vtr", kEndless);
    dir.Write("out.ppm", earlier);
    // No core file beside the image.
    const ProgramRun crashed =
        Interrupt(dir, "kill -" + std::string(c.signal) + " $pid", "ulimit -c 0; ");
    ASSERT_NE(crashed.status, kTimedOut) << crashed.output;
    if (kAddressSanitizer && c.sanitizer_reports) {
      EXPECT_NE(crashed.status, 0);
    } else {
      EXPECT_EQ(crashed.status, 128 + c.number) << crashed.output;
      EXPECT_EQ(crashed.output.find("Render interrupted"), std::string::npos) << crashed.output;
    }
    EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"out.ppm", "scene.vtr"}));
    EXPECT_EQ(dir.Read("out.ppm"), earlier);
  }
}

// The limits of ulimit: a render out of CPU time (SIGXCPU at the soft limit) ends as an
// interrupted one; a file size limit fails the write (see the output table). Neither leaves its
// temporary file, and the earlier image stays.
TEST(Hostile, CpuTimeLimitEndsTheRenderAsAnInterrupt) {
  const std::string earlier = "P6\n1 1\n255\nold";
  TempDir dir;
  dir.Write("scene.vtr", kEndless);
  dir.Write("out.ppm", earlier);
  const ProgramRun run = RunBounded(dir, "--batch -W none", "ulimit -c 0 && ulimit -S -t 1 && ");
  EXPECT_EQ(run.status, 128 + SIGXCPU) << run.output;
  EXPECT_TRUE(EndsWith(run.output, "\n Render interrupted (SIGXCPU), no image written.\n"))
      << run.output.substr(0, 2000);
  EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"out.ppm", "scene.vtr"}));
  EXPECT_EQ(dir.Read("out.ppm"), earlier);
}

// The everyday case of SIGPIPE: the output read by a program that stops reading. Rows of
// half a second each, so that the reader has gone before the render ends; every row prints a
// mark, and the first one after the reader has gone meets SIGPIPE.
TEST(Hostile, OutputPipedIntoAReaderThatStops) {
  TempDir dir;
  dir.Write("scene.vtr",
            "camera { position <0 -5 0> look_at <0 0 0> aperture 0.5 samples 100000 }\n"
            "settings { resolution 64 10 output_type \"ppm\" output_name \"out\" }\n"
            "surface { color 1 1 1 ambient 0.5 diffuse 0.5 }\n"
            "sphere { center <0 0 0> radius 1 }\n");
  TempDir scripts;
  const std::string script = scripts.Write(
      "pipe.sh", "{ '" VELTRA_BINARY "' --batch -j 1 -W none 2> '" + scripts.path() +
                     "/errors'; echo $? > '" + scripts.path() + "/status'; } | head -c 1\n");
  std::string output;
  ASSERT_EQ(RunCommand(dir.path(), MemoryBound() + TimeBound() + "sh '" + script + "'", &output), 0)
      << output;
  EXPECT_EQ(output, "\n");  // the one byte head passed on
  EXPECT_EQ(scripts.Read("status"), "141\n");
  EXPECT_EQ(scripts.Read("errors"), "\n Render interrupted (SIGPIPE), no image written.\n");
  EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"scene.vtr"}));
}

// A render killed outright leaves its temporary file; the next render in that directory
// removes it, but not the file of a process that still runs nor a file not of this form.
TEST(Hostile, StaleTemporaryFilesAreRemovedAtTheNextRender) {
  TempDir dir;
  dir.Write("scene.vtr", kEndless);
  const ProgramRun killed = Interrupt(dir, "kill -KILL $pid");
  ASSERT_NE(killed.status, kTimedOut);
  EXPECT_EQ(killed.status, 128 + 9);
  ASSERT_EQ(FilesBelow(dir.path()).size(), 2u);  // the scene and the temporary file
  const std::string alive = ".veltra-" + std::to_string(::getpid()) + "-0.tmp";
  dir.Write(alive, "a render that still runs");
  dir.Write(".veltra-x-0.tmp", "not ours");
  dir.Write("sub/.veltra-2147483647-0.tmp", "another directory");
  dir.Write(".veltra-2147483647-3.tmp", "a process that has gone");
  dir.Write("scene.vtr", SettingsNamed("out"));
  const ProgramRun run = RunBounded(dir);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FilesBelow(dir.path()),
            (std::set<std::string>{".veltra-x-0.tmp", alive, "out.ppm", "scene.vtr", "sub",
                                   "sub/.veltra-2147483647-0.tmp"}));
}

}  // namespace
}  // namespace veltra
