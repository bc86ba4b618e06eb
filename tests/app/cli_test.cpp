/*
 * Tests the command line from its words to the finished program. The first tests call
 * ParseCommandLine and UsageText directly, and the next pass the parsed CommandLine through
 * ResolveOptions, which settles thread count, paths and box width into RunOptions. The Program
 * tests then run the built binary in a temporary directory and compare exit status, output and
 * files, while the last one calls RunBatch in this process with a capturing console. The
 * environment variable VELTRA_SIMD is state shared by the whole process, so the test that changes
 * it puts it back.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "app/batch.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::RunCommand;
using testing::TempDir;

TEST(CommandLine, Options) {
  // The first row gives what stands when no words are passed: scene.vtr, the automatic window mode
  // and 0 threads, meaning that no number was asked for. The others show that options and the
  // scene name may come in either order, and that "-" is taken as a scene name, not as an option.
  const struct {
    std::vector<std::string> words;
    std::string scene;
    WindowMode window;
    int threads;
  } cases[] = {
      {{}, "scene.vtr", WindowMode::kAuto, 0},
      {{"--batch"}, "scene.vtr", WindowMode::kBatch, 0},
      {{"--batch", "dir/a.vtr"}, "dir/a.vtr", WindowMode::kBatch, 0},
      {{"a.vtr", "--window", "-j", "3"}, "a.vtr", WindowMode::kWindow, 3},
      {{"--threads", "12", "-"}, "-", WindowMode::kAuto, 12},
  };
  for (const auto& c : cases) {
    CommandLine result;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.words, result, error)) << error;
    EXPECT_EQ(result.scene_path, c.scene);
    EXPECT_EQ(result.window, c.window);
    EXPECT_EQ(result.threads, c.threads);
    EXPECT_FALSE(result.show_help);
  }
}

// Covers an unknown option, a missing value, a thread count of zero or not a number, a value
// outside the allowed words, a second scene name and an empty path.
TEST(CommandLine, WrongWordsGiveOneLine) {
  const std::vector<std::vector<std::string>> cases = {{"--bogus"},           {"-j"},
                                                       {"-j", "0"},           {"--threads", "x"},
                                                       {"--streams", "cols"}, {"a.vtr", "b.vtr"},
                                                       {"--allow-path", ""}};
  for (const auto& words : cases) {
    CommandLine result;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(words, result, error)) << words[0];
    EXPECT_FALSE(error.empty());
    // The message must hold no line end because the program adds its own when it prints the
    // message.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, HelpListsTheExitStatuses) {
  const std::string help = UsageText();
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.rfind("Usage: veltra [options] [SCENE]\n", 0), 0u);
  for (const char* word : {"--batch", "--help", "--version", "Exit status:"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // The line end and two blanks before each number, and the blank after it, pin the match to an
  // entry of the status list; a bare "1" could be found anywhere in the text.
  for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  64 ", "\n  255 "}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
  EXPECT_NE(help.find("Without --batch the picture grows in a window sized to the image"),
            std::string::npos);
  std::size_t start = 0;
  // Steps from one line end to the next; end - start is the line's length without its line end, so
  // a line may fill all 80 columns but not 81.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

// Driven by the option table itself, so an option added there is checked here without a change to
// this test.
TEST(CommandLine, EveryOptionOfTheTableIsParsedAndListedInTheHelp) {
  const std::string help = UsageText();
  for (const OptionSpec& option : CommandLineOptions()) {
    const std::string text = option.help;
    // Help of several lines is compared by its first line only. Without a line end, find gives
    // npos and substr takes the whole text.
    const std::string first_line = text.substr(0, text.find('\n'));
    EXPECT_NE(help.find(first_line + "\n"), std::string::npos) << first_line;
    for (const char* name : {option.short_name, option.long_name}) {
      // An option may lack its short or its long form, which the table marks with a null pointer.
      if (name == nullptr) continue;
      const std::string listed =
          std::string(name) + (option.argument ? std::string(" ") + option.argument : "");
      EXPECT_NE(help.find(listed), std::string::npos) << listed;
      CommandLine result;
      std::string error;
      // The name is parsed as the only word, so an option that needs a value finds none after it.
      const bool parsed = ParseCommandLine({name}, result, error);
      // An option that takes a value fails without one, naming the option; none is unknown.
      EXPECT_EQ(parsed, option.argument == nullptr) << name;
      if (!parsed) {
        EXPECT_EQ(error.rfind(name, 0), 0u) << error;
      }
      EXPECT_EQ(error.find("unknown option"), std::string::npos) << error;
    }
  }
}

// A CommandLine keeps 0 for threads that were not given; ResolveOptions turns that into the number
// of usable cores, so whoever reads RunOptions sees at least 1.
TEST(RunOptions, SettleTheCommandLinesChoicesOnce) {
  const struct {
    std::vector<std::string> words;
    int threads;  // 0: every usable core
    bool row_streams;
  } cases[] = {
      {{}, 0, false},
      {{"-j", "5"}, 5, false},
      {{"--streams", "rows", "--threads", "1"}, 1, true},
  };
  for (const auto& c : cases) {
    CommandLine command_line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.words, command_line, error)) << error;
    const RunOptions options = ResolveOptions(command_line);
    EXPECT_EQ(options.threads, c.threads > 0 ? c.threads : UsableCoreCount());
    EXPECT_GE(options.threads, 1);
    EXPECT_EQ(options.row_streams, c.row_streams);
  }
  CommandLine command_line;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(
      {"--window", "--allow-path", "a", "--stats", "x.vtr", "--allow-path", "../b"}, command_line,
      error));
  const RunOptions options = ResolveOptions(command_line);
  // The command line always keeps the scene's names inside its directories.
  EXPECT_TRUE(options.confine_paths);
  // A repeated option adds to the list, and the order on the command line is kept.
  EXPECT_EQ(options.allowed_paths, (std::vector<std::string>{"a", "../b"}));
  EXPECT_EQ(options.scene_path, "x.vtr");
  EXPECT_EQ(options.window, WindowMode::kWindow);
  EXPECT_TRUE(options.show_statistics);
  EXPECT_FALSE(options.show_phases);
  // Parses into the command_line already filled above, so only the flag this call sets is checked.
  ASSERT_TRUE(ParseCommandLine({"--phases"}, command_line, error));
  EXPECT_TRUE(ResolveOptions(command_line).show_phases);
}

TEST(RunOptions, BoxWidthComesFromTheEnvironment) {
  const char* kept = std::getenv("VELTRA_SIMD");
  // Copied before the loop, because setenv and unsetenv may invalidate the pointer getenv
  // returned. The pointer itself is afterwards only compared with null, to tell a variable that
  // was unset from one set to nothing.
  const std::string kept_value = kept != nullptr ? kept : "";
  const struct {
    // "sse" is a mere prefix of a known name: it must fall back to kAuto and raise the unknown
    // flag, whereas an unset variable gives kAuto without the flag.
    const char* setting;  // null: unset
    BoxWidth width;
    bool unknown;
  } cases[] = {
      {nullptr, BoxWidth::kAuto, false},
      {"sse2", BoxWidth::kSse2, false},
      {"avx2", BoxWidth::kAvx2, false},
      {"sse", BoxWidth::kAuto, true},
  };
  for (const auto& c : cases) {
    if (c.setting != nullptr) {
      ::setenv("VELTRA_SIMD", c.setting, 1);
    } else {
      ::unsetenv("VELTRA_SIMD");
    }
    const RunOptions options = ResolveOptions(CommandLine{});
    // EXPECT lets the loop go on after a mismatch, so the variable is still restored below; an
    // ASSERT would return early and leave the changed setting to later tests.
    EXPECT_EQ(options.box_width, c.width) << (c.setting ? c.setting : "unset");
    EXPECT_EQ(options.box_width_unknown, c.unknown) << (c.setting ? c.setting : "unset");
  }
  // Later tests start the program with this process's environment, so the setting found at the
  // start has to be back by then.
  if (kept != nullptr) {
    ::setenv("VELTRA_SIMD", kept_value.c_str(), 1);
  } else {
    ::unsetenv("VELTRA_SIMD");
  }
}

// ---- The program --------------------------------------------------------------------------

const std::string kCompleteScene =
    "camera { position <0 -5 0> look_at <0 0 0> }\n"
    "settings { resolution 4 3 output_type \"ppm\" output_name \"tiny\" }\n"
    "surface { color 1 1 1 ambient 1 }\n"
    "include \"more\\ball.vtr\"\n";

struct ProgramRun {
  int status;
  std::string output;  // standard output and standard error, as they came
};

ProgramRun RunVeltra(const TempDir& dir, const std::string& arguments) {
  ProgramRun run;
  // The single quotes keep a binary path with blanks as one shell word. The arguments stay
  // unquoted, so the shell splits them into words.
  run.status =
      RunCommand(dir.path(), std::string("'") + VELTRA_BINARY + "' " + arguments, &run.output);
  return run;
}

// The run's standard output and standard error apart.
struct SplitRun {
  int status;
  std::string output;
  std::string errors;
};

SplitRun RunVeltraSplit(const TempDir& dir, const std::string& arguments) {
  SplitRun run;
  // The extra argument is what makes RunCommand keep standard error apart instead of mixing it
  // into the output.
  run.status = RunCommand(dir.path(), std::string("'") + VELTRA_BINARY + "' " + arguments,
                          &run.output, &run.errors);
  return run;
}

TEST(Program, HelpVersionAndBadOption) {
  TempDir dir;
  const ProgramRun help = RunVeltra(dir, "--help");
  EXPECT_EQ(help.status, 0);
  // Compared with the functions linked into this test, so the binary must print exactly their text
  // and nothing around it.
  EXPECT_EQ(help.output, UsageText());
  const ProgramRun version = RunVeltra(dir, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, VersionText());
  const ProgramRun bad = RunVeltra(dir, "--bogus");
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(bad.output, "veltra: unknown option --bogus (see --help)\n");
}

// No scene is named, so the default scene.vtr is read. Its include is written with a backslash and
// must open more/ball.vtr, while the progress text shows the name as the script spells it.
TEST(Program, BatchRunOfACompleteScene) {
  TempDir dir;
  dir.Write("scene.vtr", kCompleteScene);
  dir.Write("more/ball.vtr", "sphere { center <0 0 0> radius 1 }\n");
  const ProgramRun run = RunVeltra(dir, "--batch");
  EXPECT_EQ(run.status, 0) << run.output;
  // Only the start is compared, as the remaining statistics and the render's own output follow.
  EXPECT_EQ(run.output.rfind("\n Parsing scene.vtr\n Parsing more\\ball.vtr Warning: scene doesn't "
                             "contain any light.\n\n"
                             " Number of sphere(s):\t\t1\n",
                             0),
            0u)
      << run.output;
}

// The program's standard output, its standard error going to the file errors.
ProgramRun RunVeltraApart(const TempDir& dir, const std::string& arguments,
                          const std::string& errors) {
  ProgramRun run;
  // The redirection stands inside a subshell, so it takes standard error away before RunCommand's
  // own capture can mix it into the output.
  run.status = RunCommand(
      dir.path(), std::string("( '") + VELTRA_BINARY + "' " + arguments + " 2>" + errors + " )",
      &run.output);
  return run;
}

TEST(Program, PhasesGoToStandardErrorAndChangeNothingElse) {
  TempDir dir;
  dir.Write("scene.vtr", kCompleteScene);
  dir.Write("more/ball.vtr", "sphere { center <0 0 0> radius 1 }\n");
  const ProgramRun plain = RunVeltraApart(dir, "--batch", "plain.txt");
  ASSERT_EQ(plain.status, 0) << plain.output;
  // Kept now, because the timed run writes the same tiny.ppm again.
  const std::string image = dir.Read("tiny.ppm");
  const ProgramRun timed = RunVeltraApart(dir, "--batch --phases", "phases.txt");
  ASSERT_EQ(timed.status, 0) << timed.output;
  EXPECT_EQ(timed.output, plain.output);
  EXPECT_EQ(dir.Read("tiny.ppm"), image);
  EXPECT_EQ(dir.Read("plain.txt"), "");
  const std::regex phases(
      "veltra: phases: load [0-9]+\\.[0-9]{3} s, build [0-9]+\\.[0-9]{3} s, "
      "render [0-9]+\\.[0-9]{3} s, write [0-9]+\\.[0-9]{3} s\n");
  // regex_match has to cover the whole file, so anything on standard error besides this one line
  // fails the test.
  EXPECT_TRUE(std::regex_match(dir.Read("phases.txt"), phases)) << dir.Read("phases.txt");
  // A load that fails has no run to report.
  dir.Write("s.vtr", "surface { }\n");
  const SplitRun missing = RunVeltraSplit(dir, "--batch --phases s.vtr");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, "\n Parsing s.vtr Missing camera!");
  // Only the ending is compared, since the warning about the black surface comes first.
  EXPECT_TRUE(missing.errors.ends_with(": error: the scene has no camera block\nVELTRA error\n"))
      << missing.errors;
}

// An empty surface block is valid but draws a warning, and the load goes on to find that no camera
// was given. Standard output carries the short progress text, standard error the placed
// diagnostics.
TEST(Program, MissingBlockExitsWith2) {
  TempDir dir;
  dir.Write("s.vtr", "surface { }\n");
  const SplitRun run = RunVeltraSplit(dir, "--batch s.vtr");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "\n Parsing s.vtr Missing camera!");
  EXPECT_EQ(run.errors,
            "s.vtr:1:1: warning: this surface is black: ambient, diffuse, specular, reflection and "
            "refraction are all 0 (try 'ambient 0.1 diffuse 0.7')\n"
            "surface { }\n"
            "^\n"
            "s.vtr: error: the scene has no camera block\n"
            "VELTRA error\n");
}

TEST(Program, ScriptErrorExitsWith255) {
  TempDir dir;
  dir.Write("scene.vtr", "camera {\n fov x }");
  const SplitRun run = RunVeltraSplit(dir, "--batch");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output,
            "\n Parsing scene.vtr\n Parser Error - line: 2 -  Decimal value expected\n");
  EXPECT_EQ(run.errors,
            "scene.vtr:2:6: error: expected a number for 'fov', found 'x'\n"
            " fov x }\n"
            "     ^\n");
  // A scene file that cannot be opened gives the same status as a script error, not the 2 of a
  // missing block.
  const SplitRun missing = RunVeltraSplit(dir, "--batch nothing.vtr");
  EXPECT_EQ(missing.status, 255);
  EXPECT_EQ(missing.output, "\n Scene file: nothing.vtr could no be opened\n");
  EXPECT_EQ(missing.errors,
            "veltra: error: cannot open scene file 'nothing.vtr': No such file or directory\n");
}

TEST(Batch, ReturnsTheStatusAndPrintsOnTheConsole) {
  TempDir dir;
  CommandLine command_line;
  // The bracket opens a comment that is never closed, so the script holds no blocks and the load
  // stops at the missing camera. Write returns the file's path, which the messages must repeat as
  // given.
  command_line.scene_path = dir.Write("s.vtr", "[ nothing but a comment");
  Console console = Console::Capturing();
  EXPECT_EQ(RunBatch(ResolveOptions(command_line), console), 2);
  EXPECT_EQ(console.output(), "\n Parsing " + command_line.scene_path + " Missing camera!");
  EXPECT_EQ(console.errors(),
            command_line.scene_path + ": error: the scene has no camera block\nVELTRA error\n");
}

}  // namespace
}  // namespace veltra
