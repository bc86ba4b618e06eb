/*
 * Loads small scene scripts from files held in a fixture and checks the text users get when
 * something is wrong. LoadScene produces two accounts of a failure: the thrown ScriptError carries
 * the report for standard output, and the diagnostic with file, column, source line and caret goes
 * to the console's error stream. Most tests go through Load, which collects both. The remaining
 * ones call the JSON writer and the word-distance functions directly, without a script.
 */
#include "scene/diagnostic.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "scene/loader.h"
#include "scene/script_messages.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ParseFixture;
using Files = std::vector<std::pair<std::string, std::string>>;

// Both constants are one line long and end in a newline, so each one placed in front of a script
// moves the expected line numbers down by one.
const std::string kCamera = "camera { position <0 -5 0> look_at <0 0 0> }\n";
const std::string kSettings = "settings { output_type \"ppm\" output_name \"out\" }\n";

// The two accounts of one load, kept apart so that a test can compare each by itself.
struct LoadRun {
  bool failed = false;
  std::string report;  // the error's text for standard output
  std::string errors;  // what went to standard error
};

// Takes a list of name and text pairs, which must not be empty because the first one is loaded as
// the scene. The others are reached only if a script includes them.
LoadRun Load(const Files& files, DiagnosticOptions options = {}) {
  ParseFixture fixture;
  for (const auto& [name, text] : files) fixture.files.Add(name, text);
  // Must be set before LoadScene, which writes its diagnostics while it runs.
  fixture.context.diagnostics = options;
  LoadRun run;
  // Only ScriptError counts as a failed load. Another exception type passes through and fails the
  // calling test.
  try {
    LoadScene(fixture.context, files.front().first);
  } catch (const ScriptError& error) {
    run.failed = true;
    run.report = error.text();
  }
  // Read after the catch, so the text is collected whether the load failed or not.
  run.errors = fixture.console.errors();
  return run;
}

// Each broken script: its files (the first is the scene), the report on standard output, which
// keeps its line counted across files, and the diagnostic on standard error.
TEST(Diagnostics, BrokenScriptsInTheSceneAndInIncludedFiles) {
  const struct {
    const char* what;
    Files files;
    std::string report;
    std::string errors;
  } cases[] = {
      {"misspelt parameter",
       {{"main.vtr", kCamera + "sphere { centre <0 0 0> radius 1 }\n"}},
       "\n Parser Error - line: 2 -  Unkown parameter in sphere structure\n",
       "main.vtr:2:10: error: unknown parameter 'centre' in sphere block; did you mean "
       "'center'?\n"
       "sphere { centre <0 0 0> radius 1 }\n"
       "         ^\n"},
      {"missing closing brace",
       {{"main.vtr", kCamera + kSettings +
                         "\nsurface {\n  color 1 0 0 ambient 1\n"
                         "sphere { center <0 0 0> radius 1 }\n"}},
       "\n Parser Error - line: 6 -  Unkown parameter in surface structure\n",
       "main.vtr:6:1: error: expected '}' to close the surface block opened at line 4\n"
       "sphere { center <0 0 0> radius 1 }\n"
       "^\n"},
      {"end of file inside a block",
       {{"main.vtr", "light {\n  position <0 0 1>\n"}},
       "\n Parser Error - line: 3 -  Unkown parameter in light structure\n",
       "main.vtr:3:1: error: expected '}' to close the light block opened at line 1\n"
       "\n"
       "^\n"},
      {"two numbers of a colour, two includes deep",
       {{"main.vtr", kCamera + "\ninclude \"one.inc\"\n"},
        {"one.inc", "; first level\ninclude \"two.inc\"\n"},
        {"two.inc", "\n\tsurface { color 1 0 diffuse 1 }\n"}},
       "\n Parser Error - line: 5 -  Blue component expeced\n",
       "In file included from one.inc:2:\n"
       "In file included from main.vtr:3:\n"
       "two.inc:2:22: error: expected 3 numbers for color, found 2\n"
       "\tsurface { color 1 0 diffuse 1 }\n"
       "\t                    ^\n"},
      {"missing include file",
       {{"main.vtr", kCamera + "include \"colours.inc\"\n"}},
       "\n Scene file: colours.inc could no be opened\n",
       "main.vtr:2:21: error: cannot open include file 'colours.inc': No such file or "
       "directory\n"
       "include \"colours.inc\"\n"
       "                    ^\n"},
      {"unknown block keyword",
       {{"main.vtr", "spere { center <0 0 0> radius 1 }\n"}},
       "\n Parser Error - line: 1 -  Unkown term\n",
       "main.vtr:1:1: error: unknown block keyword 'spere'; did you mean 'sphere'?\n"
       "spere { center <0 0 0> radius 1 }\n"
       "^\n"},
      {"word far from every keyword",
       {{"main.vtr", "surface { glossiness 2 }\n"}},
       "\n Parser Error - line: 1 -  Unkown parameter in surface structure\n",
       "main.vtr:1:11: error: unknown parameter 'glossiness' in surface block\n"
       "surface { glossiness 2 }\n"
       "          ^\n"},
      {"misspelt colour name",
       {{"main.vtr", "declare \"brass\" color 1 1 0\nsurface { color #bras }\n"}},
       "\n Parser Error - line: 2 -  Color declaration not found\n",
       "main.vtr:2:18: error: no color declared as 'bras'; did you mean 'brass'?\n"
       "surface { color #bras }\n"
       "                 ^\n"},
      {"missing opening brace",
       {{"main.vtr", "camera position <0 0 0>\n"}},
       "\n Parser Error - line: 1 -  Opening bracket '{' expected\n",
       "main.vtr:1:8: error: expected '{' after 'camera', found 'position'\n"
       "camera position <0 0 0>\n"
       "       ^\n"},
      {"word for a number",
       {{"main.vtr", "camera {\n fov wide }"}},
       "\n Parser Error - line: 2 -  Decimal value expected\n",
       "main.vtr:2:6: error: expected a number for 'fov', found 'wide'\n"
       " fov wide }\n"
       "     ^\n"},
      {"vector cut short",
       {{"main.vtr", "sphere { center <1 2> radius 1 }"}},
       "\n Parser Error - line: 1 -  z componente expected\n",
       "main.vtr:1:21: error: expected 3 numbers for center, found 2\n"
       "sphere { center <1 2> radius 1 }\n"
       "                    ^\n"},
      {"missing required parameter",
       {{"main.vtr", "sphere { radius 1 }"}},
       "\n Parser Error - line: 1 -  error in sphere structure declaration\n",
       "main.vtr:1:19: error: the sphere block needs one 'center' and one 'radius'\n"
       "sphere { radius 1 }\n"
       "                  ^\n"},
      {"stray character",
       {{"main.vtr", "camera { @ }"}},
       "\n Syntaxic analyser stopped on character: '@'\n Please review the script\n"
       " Parser Error - line: 1\n",
       "main.vtr:1:10: error: stray character '@' in the script\n"
       "camera { @ }\n"
       "         ^\n"},
      {"binary bytes",
       {{"main.vtr", std::string("\x7f"
                                 "ELF\x01\0",
                                 6)}},
       std::string("\n Syntaxic analyser stopped on character: '\x7f'\n Please review the script\n"
                   " Parser Error - line: 1\n"),
       "main.vtr:1:1: error: stray byte '\\x7f' in the script (is it a text file?)\n"
       "?ELF??\n"
       "^\n"},
      {"misspelt choice",
       {{"main.vtr", "settings { antialiasing \"adaptiv\" }"}},
       "\n Parser Error - line: 1 -  invalid anti-aliasing type specified\n",
       "main.vtr:1:33: error: antialiasing takes \"none\", \"quick\" or \"adaptive\", not "
       "\"adaptiv\" (case counts); did you mean \"adaptive\"?\n"
       "settings { antialiasing \"adaptiv\" }\n"
       "                                ^\n"},
      {"choice in capitals",
       {{"main.vtr", "settings { output_type \"TGA\" }"}},
       "\n Parser Error - line: 1 -  invalid output file type specified\n",
       "main.vtr:1:28: error: output_type takes \"tga\", \"bmp\", \"ppm\" or \"png\", not \"TGA\" "
       "(case counts); did you mean \"tga\"?\n"
       "settings { output_type \"TGA\" }\n"
       "                           ^\n"},
      {"include cycle",
       {{"main.vtr", "include \"main.vtr\"\n"}},
       "\n Parser Error - line: 1 -  Scene file: main.vtr includes itself\n",
       "main.vtr:1:18: error: include cycle: 'main.vtr' is already being read\n"
       "include \"main.vtr\"\n"
       "                 ^\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadRun run = Load(c.files);
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.report, c.report);
    EXPECT_EQ(run.errors, c.errors);
  }
}

// There is no script line to point at, so the message starts with the program's name and has
// neither source line nor caret.
TEST(Diagnostics, AMissingSceneFileHasNoPlace) {
  ParseFixture fixture;
  EXPECT_THROW(LoadScene(fixture.context, "gone.vtr"), ScriptError);
  // Checked after the exception has been swallowed, which shows that the loader itself writes the
  // message and doesn't leave it to the caller.
  EXPECT_EQ(fixture.console.errors(),
            "veltra: error: cannot open scene file 'gone.vtr': No such file or directory\n");
}

// A line of a million characters shows at most 200 of them, around the caret.
TEST(Diagnostics, LongLinesShowOnlyTheBytesAroundTheCaret) {
  const std::string padding(1000000, ' ');
  // The caret falls after the padding, before it, and at the very end of the line, so the shown
  // part has to be cut on the left, on the right, and flush with the line's end.
  const struct {
    std::string line;
    std::string word;  // the one the caret stands under
  } cases[] = {{padding + "sphere { centre }", "centre"},
               {"sphere { centre" + padding + "}", "centre"},
               {padding + "spere", "spere"}};
  for (const auto& [line, word] : cases) {
    const LoadRun run = Load({{"main.vtr", line + "\n"}});
    ASSERT_TRUE(run.failed);
    // The output is three lines: message, source excerpt, caret. The two newline positions cut out
    // the second and third.
    const std::size_t first_end = run.errors.find('\n');
    const std::size_t shown_end = run.errors.find('\n', first_end + 1);
    const std::string shown = run.errors.substr(first_end + 1, shown_end - first_end - 1);
    const std::string caret = run.errors.substr(shown_end + 1);
    EXPECT_LE(shown.size(), kMostShownBytes);
    ASSERT_GE(caret.size(), 2u);
    // The caret line ends in "^" and a newline, so its size less 2 is the number of characters
    // before the caret, which is also its index in the excerpt.
    const std::size_t at = caret.size() - 2;  // the caret, before the newline
    ASSERT_LT(at, shown.size());
    // Column numbers would not help here, since the excerpt may start anywhere in the line. What
    // counts is that the word begins right above the caret.
    EXPECT_EQ(shown.substr(at, word.size()), word) << shown;
  }
}

TEST(Diagnostics, JsonLinesCarryTheSameFacts) {
  const LoadRun run =
      Load({{"main.vtr", "include \"a.inc\"\n"}, {"a.inc", "\n\nsphere { radius \"x\" }\n"}},
           {DiagnosticFormat::kJson, WarningMode::kShow});
  ASSERT_TRUE(run.failed);
  ASSERT_FALSE(run.errors.empty());
  // The first newline being the last byte means that the whole object sits on one line, so a
  // reader can split the output by lines.
  EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line";
  const nlohmann::json object = nlohmann::json::parse(run.errors);
  EXPECT_EQ(object["severity"], "error");
  EXPECT_EQ(object["file"], "a.inc");
  EXPECT_EQ(object["line"], 3);
  // Columns count from 1 and the caret offset from 0 within the shown source. The opening quote is
  // the 17th character, hence 17 here and 16 below.
  EXPECT_EQ(object["column"], 17);
  EXPECT_EQ(object["message"], "expected a number for 'radius', found '\"'");
  EXPECT_EQ(object["source"], "sphere { radius \"x\" }");
  EXPECT_EQ(object["caret"], 16);
  // The include chain is an array with one entry per including file. Its line is that of the
  // include statement in main.vtr, not a line of a.inc.
  ASSERT_EQ(object["included_from"].size(), 1u);
  EXPECT_EQ(object["included_from"][0]["file"], "main.vtr");
  EXPECT_EQ(object["included_from"][0]["line"], 1);
}

// Bytes that are no UTF-8, and control bytes, still make a JSON line a parser reads.
TEST(Diagnostics, JsonOfAnyBytesParses) {
  Diagnostic diagnostic;
  // The lengths are passed explicitly because the message begins with a zero byte, which would
  // otherwise end the string at once.
  diagnostic.file = std::string("a\"b\\c\n\xff\xc3\xa9", 9);
  diagnostic.message = std::string("\0\x1f\x7f\xe2\x82", 5);
  const nlohmann::json object = nlohmann::json::parse(DiagnosticJson(diagnostic));
  // The lone ff byte becomes the replacement character U+FFFD, three bytes in UTF-8, while the
  // valid pair c3 a9 is kept.
  EXPECT_EQ(object["file"], "a\"b\\c\n\xef\xbf\xbd\xc3\xa9");
  // The last two bytes start a three-byte sequence that never ends. Each is replaced separately,
  // so 5 bytes in give 3 + 2 * 3 = 9 out.
  EXPECT_EQ(object["message"], std::string("\0\x1f\x7f\xef\xbf\xbd\xef\xbf\xbd", 9));
}

// An empty result means no suggestion. A word with nothing close to it gets none, because a
// far-fetched hint would mislead more than help.
TEST(Diagnostics, SuggestionsComeFromNearWordsOnly) {
  const std::string_view words[] = {"center", "radius", "ambient", "diffuse"};
  const struct {
    const char* word;
    const char* nearest;
  } cases[] = {
      {"centre", "center"},  {"raduis", "radius"}, {"ambiant", "ambient"},
      {"difuse", "diffuse"}, {"colour", ""},       {"x", ""},
      {"center", ""},  // the word itself is no suggestion
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NearestWord(c.word, words), c.nearest) << c.word;
  }
  // Two swaps of neighbouring letters, ab to ba and cd to dc. Each counts as one edit, where plain
  // insertions, deletions and replacements would need 3. That keeps slips like "raduis" at
  // distance 1.
  EXPECT_EQ(EditDistance("abcd", "badc"), 2);
  EXPECT_EQ(EditDistance("", "abc"), 3);
  // Two replacements, k to s and e to i, and one added g.
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3);
}

}  // namespace
}  // namespace veltra
