/*
 * Checks the scanner from single tokens up to strings, vectors and colours. Text goes into a
 * ParseFixture through Feed, then NextToken or one of the Read functions takes it from
 * fixture.scanner and leaves the result there, in fields such as token_text, line and
 * last_decimal, so a test has to look at a field before the next read replaces it. Errors arrive
 * as ScriptError exceptions that carry a line, which is why several inputs begin with newlines.
 * The number tests take strtod as their reference, through the scanner and through LexChunk, which
 * needs no fixture.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "scene/chunk_lexer.h"
#include "scene/keywords.h"
#include "scene/scanner.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ExpectScriptError;
using testing::ParseFixture;

// A copy of one token as the scanner left it. The text is an owned string because the fixture it
// came from is gone by the time the tokens are compared.
struct Token {
  int code;
  std::string text;
  bool operator==(const Token&) const = default;
};

// GoogleTest prints a failed comparison with this operator. It has to stay in the namespace of
// Token to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Token& token) {
  return out << "{" << token.code << ", \"" << token.text << "\"}";
}

// Every token of the text up to the end of the file.
std::vector<Token> Tokens(const std::string& text) {
  ParseFixture fixture;
  fixture.Feed(text);
  std::vector<Token> tokens;
  // Only the end of the file leaves this loop normally. A character that starts no token throws
  // out of the function, so the table below can hold only text that lexes to its end.
  while (NextToken(fixture.scanner) != kTokenEnd) {
    tokens.push_back({fixture.scanner.token_code, std::string(fixture.scanner.token_text)});
  }
  EXPECT_TRUE(fixture.scanner.token_text.empty()) << "token_text after the end of the file";
  return tokens;
}

struct LexerCase {
  const char* name;
  std::string text;
  std::vector<Token> tokens;
};

// 255 characters is the longest token accepted; the test with 256 shows the other side of the
// limit. Both strings must stay above kLexerCases, since globals of one source file are
// initialized in the order of their definitions.
const std::string kLongWord(255, 'w');
const std::string kLongNumber(255, '7');

// The codes are written as plain numbers to pin their values: 0 is a word, 1 a number, 10 to 15
// the punctuation, and higher ones are keywords, where two spellings may share a code, as display
// and resolution share 202. Delimiting a number is looser than converting it: "1-2" is one token
// here, although its value is later read as 1. In "[ [ x ] y" the first closing bracket already
// ends the comment, so y is a token.
const LexerCase kLexerCases[] = {
    {"punctuation", "{ } < > # \"", {{10, ""}, {11, ""}, {12, ""}, {13, ""}, {14, ""}, {15, ""}}},
    {"punctuation needs no blanks", "{<1>}", {{10, ""}, {12, ""}, {1, "1"}, {13, ""}, {11, ""}}},
    {"keywords are exact",
     "camera Camera radius display resolution",
     {{100, "camera"}, {0, "Camera"}, {502, "radius"}, {202, "display"}, {202, "resolution"}}},
    {"the last rows are never found",
     "modify move rotate scale",
     {{1000, "modify"}, {0, "move"}, {0, "rotate"}, {0, "scale"}}},
    {"words hold dots, colons, backslashes",
     "out.tga dir\\scene.vtr c:x_1",
     {{0, "out.tga"}, {0, "dir\\scene.vtr"}, {0, "c:x_1"}}},
    {"a word ends at other characters", "ab-c", {{0, "ab"}, {1, "-"}, {0, "c"}}},
    {"numbers take signs and exponents anywhere",
     "12 -.5 1e+3 1-2 +",
     {{1, "12"}, {1, "-.5"}, {1, "1e+3"}, {1, "1-2"}, {1, "+"}}},
    {"a number ends at a letter other than e",
     "3x 2E5y",
     {{1, "3"}, {0, "x"}, {1, "2E5"}, {0, "y"}}},
    {"block comment spans lines", "a [ b \n c ] d", {{0, "a"}, {0, "d"}}},
    {"comments do not nest", "[ [ x ] y", {{0, "y"}}},
    {"line comment ends at the newline", "a ; b c\nd", {{0, "a"}, {0, "d"}}},
    {"end of file in a line comment", "a ; b", {{0, "a"}}},
    {"end of file in a block comment", "a [ b", {{0, "a"}}},
    {"all white space", " \t\r\v\f\n", {}},
    {"255 characters", kLongWord + " " + kLongNumber, {{0, kLongWord}, {1, kLongNumber}}},
};

TEST(Lexer, TokenTable) {
  for (const LexerCase& c : kLexerCases) {
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.name;
  }
}

TEST(Lexer, CountsEveryNewlineOutsideAndInsideComments) {
  ParseFixture fixture;
  fixture.Feed("a\n[ x\n\n]\n; y\nb\r\n\n");
  NextToken(fixture.scanner);
  // The newline behind a token is counted by the next call, so an error raised right after a token
  // still names that token's line.
  EXPECT_EQ(fixture.scanner.line, 1);
  NextToken(fixture.scanner);
  EXPECT_EQ(fixture.scanner.token_text, "b");
  EXPECT_EQ(fixture.scanner.line, 6);
  EXPECT_EQ(NextToken(fixture.scanner), kTokenEnd);
  EXPECT_EQ(fixture.scanner.line, 8);
}

// A carriage return ends a line on its own (old Mac files) and with the line feed after it (DOS
// files): each line end counts once, and ends a ";" comment.
TEST(Lexer, CarriageReturnsEndLines) {
  const struct {
    const char* text;
    int line_of_b;  // 0: the comment swallows it
    int last_line;
  } cases[] = {
      {"a\r[ x\r\r]\r; y\rb\r\r", 6, 8},
      {"a\r\n[ x\r\n\r\n]\r\n; y\r\nb\r\n\r\n", 6, 8},
      {"a\n\r; y\r\n\rb", 5, 5},  // a line feed then a carriage return: two line ends
      {"a ; y b\r\n", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParseFixture fixture;
    fixture.Feed(c.text);
    int line_of_b = 0;
    while (NextToken(fixture.scanner) != kTokenEnd) {
      if (fixture.scanner.token_text == "b") line_of_b = fixture.scanner.line;
    }
    EXPECT_EQ(line_of_b, c.line_of_b);
    EXPECT_EQ(fixture.scanner.line, c.last_line);
  }
}

TEST(Lexer, LineCountStopsAtTheLargestInt) {
  ParseFixture fixture;
  fixture.Feed("\n[\n]\n;\n\n@");
  // The text holds five line ends: outside comments, inside a block comment and at the end of a
  // ";" comment. Starting two below the limit, the count must stick at INT_MAX at each of these
  // places instead of overflowing a signed int. The "@" starts no token, and its error exposes the
  // final line.
  fixture.scanner.line = INT_MAX - 2;
  ExpectScriptError([&] { NextToken(fixture.scanner); }, "", INT_MAX);
}

TEST(Lexer, TokenTextIsEmptyAfterPunctuation) {
  ParseFixture fixture;
  // The word comes first so that its text would still be visible if punctuation did not clear
  // token_text.
  fixture.Feed("word {");
  NextToken(fixture.scanner);
  EXPECT_EQ(NextToken(fixture.scanner), kTokenOpenBrace);
  EXPECT_EQ(fixture.scanner.token_text, "");
}

TEST(Lexer, CharacterThatStartsNoTokenStopsTheLexer) {
  // An underscore may continue a word, as in x_1, but not start one. In the second text the number
  // 1 is still a token, and the comma after it stops the lexer.
  for (const char* text : {"_x", "\n\n1,2", "/"}) {
    ParseFixture fixture;
    fixture.Feed(text);
    try {
      while (NextToken(fixture.scanner) != kTokenEnd) {
      }
      ADD_FAILURE() << "no error for " << text;
    } catch (const ScriptError& error) {
      // The offending character is the comma where there is one, otherwise the first character of
      // the text.
      const char bad = std::string(text).find(',') != std::string::npos ? ',' : text[0];
      const std::string expected =
          std::string("\n Syntaxic analyser stopped on character: '") + bad +
          "'\n Please review the script\n Parser Error - line: " + std::to_string(error.line()) +
          "\n";
      // The expected line is taken from the error itself, so this comparison checks the wording
      // and the character but not the line count.
      EXPECT_EQ(error.text(), expected);
      // This error carries its whole report in text() and leaves message() empty, unlike the
      // errors of the readers. That is why other tests expect "" when the lexer is what stops.
      EXPECT_EQ(error.message(), "");
      EXPECT_EQ(error.exit_status(), 255);
    }
  }
}

TEST(Lexer, RejectsTokensLongerThan255Characters) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {std::string(256, 'w'), " word longer than 255 characters"},
      {"\n" + std::string(256, '1'), " number longer than 255 characters"},
  };
  for (const auto& c : cases) {
    ParseFixture fixture;
    fixture.Feed(c.text);
    ExpectScriptError([&] { NextToken(fixture.scanner); }, c.message, c.text[0] == '\n' ? 2 : 1);
  }
}

TEST(Keywords, TableHasItsFixedRowsAndCodes) {
  // These rows are pinned by index, so inserting or reordering table rows fails here.
  EXPECT_EQ(kKeywordTable[0].text, "camera");
  EXPECT_EQ(kKeywordTable[58].text, "include");
  EXPECT_EQ(kKeywordTable[58].code, kTokenInclude);
  EXPECT_EQ(kKeywordTable[78].text, "modify");
  EXPECT_EQ(kKeywordTable[81].text, "scale");
  // Looking up the text of each searched row must give that row's own code. A second row with the
  // same text but another code would be caught, because the lookup can return only one of them.
  for (int row = 0; row < kSearchedKeywordRows; ++row) {
    // No earlier row shadows a later one.
    EXPECT_EQ(FindKeywordCode(kKeywordTable[row].text), kKeywordTable[row].code)
        << kKeywordTable[row].text;
  }
  // Near misses of keywords, and the unsearched rows, are plain words.
  for (const char* word : {"", "camer", "cameras", "Sphere", "fov_", "aa", "move", "rotate",
                           "scale", "hammersleyy", "smooth_triangles"}) {
    EXPECT_EQ(FindKeywordCode(word), kTokenWord) << word;
  }
}

// ---- Number conversion ------------------------------------------------------------------

struct NumberCase {
  // The same characters read in two ways: decimal by ReadDecimal and integer by ReadInteger.
  const char* text;
  double decimal;
  int integer;
};

TEST(Readers, NumbersConvertLikeTheRuntime) {
  // Conversion takes the longest valid start of the token and ignores the rest; with no valid
  // start the value is 0, as for "+-3". An integer stops at a dot or an exponent, so "1e3" is 1000
  // as a decimal but 1 as an integer. The smallest int is written as a subtraction because
  // 2147483648 itself does not fit an int.
  const NumberCase cases[] = {
      {"1-2", 1.0, 1},
      {"2.7", 2.7, 2},
      {"+5", 5.0, 5},
      {"-.5", -0.5, 0},
      {"1e3", 1000.0, 1},
      {"1e", 1.0, 1},
      {".", 0.0, 0},
      {"-", 0.0, 0},
      {"+-3", 0.0, 0},
      {"2147483647", 2147483647.0, 2147483647},
      {"-2147483648", -2147483648.0, -2147483647 - 1},
      {"0.1e-2", 0.001, 0},
  };
  for (const NumberCase& c : cases) {
    ParseFixture fixture;
    // The text is fed twice because each reader consumes its own token.
    fixture.Feed(std::string(c.text) + " " + c.text);
    ReadDecimal(fixture.scanner);
    EXPECT_EQ(fixture.scanner.last_decimal, c.decimal) << c.text;
    ReadInteger(fixture.scanner);
    EXPECT_EQ(fixture.scanner.last_integer, c.integer) << c.text;
  }
}

// Decimals of every shape the lexer delimits, tricky roundings and random strings of number
// characters, each converted exactly as strtod converts the same characters.
TEST(Readers, DecimalsAreBitIdenticalToStrtod) {
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "+0",
                                    "-0.0",
                                    "0.1",
                                    "0.647661",
                                    "-4.96",
                                    "+.5",
                                    "5.",
                                    "-.",
                                    "+-1",
                                    "-+1",
                                    "9007199254740993",
                                    "9007199254740992.5",
                                    "1234567890123456789",
                                    "12345678901234567890",
                                    "0.1234567890123456789",
                                    "2.2250738585072011e-308",
                                    "4.9e-324",
                                    "2e-324",
                                    "1e-400",
                                    "1.7976931348623157e308",
                                    "1.7976931348623159e308",
                                    "1e400",
                                    "-1e400",
                                    "1e22",
                                    "1e23",
                                    "123456789012345678901234567890e-10",
                                    "0.000000000000000000000000000001",
                                    "1e+",
                                    "1e-",
                                    "1.5e+3-2",
                                    "3.0.1",
                                    "--",
                                    "++",
                                    ".e5",
                                    "0e0",
                                    "7E-1",
                                    std::string(200, '9'),
                                    "0." + std::string(250, '3')};
  // Positions 0 to 9 are the digits and 10 to 14 the other five characters; the choice of
  // characters below depends on this order.
  const char kAlphabet[] = "0123456789+-.eE";
  // A linear congruential generator with a fixed start, so every run tests the same strings.
  // Unsigned arithmetic wraps without undefined behaviour, and the draws use the bits from 16 up
  // because the low bits of such a generator repeat quickly.
  unsigned state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    // Lengths run from 1 to 24 characters.
    std::string text(1 + (state >> 16) % 24, '0');
    for (char& c : text) {
      state = state * 1103515245u + 12345u;
      // Mostly digits with a few other characters, so that many strings are numbers.
      const unsigned pick = (state >> 16) % 40;
      // Of the 40 picks, 30 give a digit and 10 give one of the others. For example, 27 gives '7',
      // and 33 gives index 10 + 3, which is 'e'.
      c = pick < 10 ? kAlphabet[pick] : pick < 30 ? kAlphabet[pick % 10] : kAlphabet[10 + pick % 5];
    }
    if (text[0] == 'e' || text[0] == 'E') text[0] = '.';  // a letter would start a word
    texts.push_back(text);
  }
  std::string script;
  // The blank keeps neighbouring texts apart as tokens. The longest text has 252 characters, which
  // stays within the token limit.
  for (const std::string& text : texts) script += text + " ";
  ParseFixture fixture;
  fixture.Feed(script);
  for (const std::string& text : texts) {
    ReadDecimal(fixture.scanner);
    // This has to be an ASSERT: if one text were split differently, the later reads would be out
    // of step with the list.
    ASSERT_EQ(fixture.scanner.token_text, text);
    const double expected = std::strtod(text.c_str(), nullptr);
    // Comparing bits tells -0.0 from 0.0, which == treats as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fixture.scanner.last_decimal),
              std::bit_cast<std::uint64_t>(expected))
        << text;
  }
}

// Every number of the gallery's scripts, and of a mesh written as generated meshes are (six
// significant digits, and at full precision), lexed as one chunk each: each decimal is
// strtod's of the token's text, to the bit.
TEST(Readers, NumbersOfScenesConvertAsStrtodDoes) {
  std::vector<std::string> scripts;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELTRA_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() == ".vtr" || entry.path().extension() == ".inc") {
      scripts.push_back(testing::ReadBytes(entry.path()));
    }
  }
  // Guards against a wrong or empty directory, which would otherwise leave only the generated mesh
  // to test.
  ASSERT_GE(scripts.size(), 5u);
  // The seed is fixed, but the distribution may give other values with another standard library.
  // That does no harm, since the expected value is computed from the text.
  std::mt19937_64 random(10);
  std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
  std::string mesh;
  for (int i = 0; i < 3000; ++i) {
    char text[64];
    // The three formats take turns, the last one giving whole numbers. Every seventh coordinate is
    // scaled down by 1e-5, which makes "%g" and "%.17g" write exponents.
    const char* const format = i % 3 == 0 ? "%g " : i % 3 == 1 ? "%.17g " : "%.0f ";
    std::snprintf(text, sizeof text, format, coordinate(random) * (i % 7 == 0 ? 1e-5 : 1.0));
    mesh += text;
  }
  scripts.push_back(mesh);
  long numbers = 0;
  for (const std::string& script : scripts) {
    TokenChunk chunk;
    chunk.text = script;
    chunk.end = ChunkEnd::kEndOfScript;
    LexChunk(chunk, LexState::kBetweenTokens);
    for (const LexedToken& token : chunk.tokens) {
      if (token.code != kTokenNumber) continue;
      // Offsets count from the start of the chunk, and here the chunk is the whole script, so they
      // index the script directly.
      const std::string text = script.substr(token.offset, token.length);
      ++numbers;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(token.decimal),
                std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)))
          << text;
    }
  }
  // The mesh alone gives 3000 numbers, so passing this needs at least one from the example
  // scripts.
  EXPECT_GT(numbers, 3000);
}

TEST(Readers, IntegerBeyond32BitsIsRejected) {
  // The first two are one step beyond each end of the int range; the third is too large even for
  // 64 bits.
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    ParseFixture fixture;
    fixture.Feed(std::string("\n") + text);
    ExpectScriptError([&] { ReadInteger(fixture.scanner); }, " integer value out of range", 2);
  }
  // The same text read as a decimal is a plain large number.
  ParseFixture fixture;
  fixture.Feed("99999999999");
  ReadDecimal(fixture.scanner);
  EXPECT_EQ(fixture.scanner.last_decimal, 99999999999.0);
}

// ---- Value readers ------------------------------------------------------------------------

TEST(Readers, ReadValues) {
  ParseFixture fixture;
  fixture.context.declarations.Add("sky", {0.1, 0.2, 0.3});
  // A string is a delimiter, one token and a delimiter, so a number token such as 12 serves as
  // well as a word. A colour is either three decimals or "#" with a declared name.
  fixture.Feed("\"out.tga\" \"12\" \"\"\" <1 -2 3.5> 0.5 1 0 #sky");
  Scanner& s = fixture.scanner;
  ReadString(s);
  EXPECT_EQ(s.last_string, "out.tga");
  ReadString(s);
  EXPECT_EQ(s.last_string, "12");
  ReadString(s);  // the second delimiter is the string's token
  EXPECT_EQ(s.last_string, "");
  ReadVector(s);
  EXPECT_EQ(s.last_vector, (Vector{1.0, -2.0, 3.5}));
  ReadColor(s);
  EXPECT_EQ(s.last_color, (Color{0.5, 1.0, 0.0}));
  ReadColor(s);
  EXPECT_EQ(s.last_color, (Color{0.1, 0.2, 0.3}));
}

// The readers share one signature, so a plain function pointer lets a single table drive them all.
struct ReaderErrorCase {
  void (*reader)(Scanner&);
  const char* text;
  const char* message;
};

TEST(Readers, EachErrorWithItsLine) {
  // A string holds just one token: in "two words" the second word, and in "a-b" the "-", stands
  // where the closing delimiter is due. With "\"\"" the second delimiter is taken as the string
  // itself, and the file ends before a closing one.
  const ReaderErrorCase cases[] = {
      {ReadString, "name", " string expected"},
      {ReadString, "\"two words\"", " '\"' string delimiter expected"},
      {ReadString, "\"a-b\"", " '\"' string delimiter expected"},
      {ReadString, "\"\"", " '\"' string delimiter expected"},
      {ReadDecimal, "x", " Decimal value expected"},
      {ReadDecimal, "<", " Decimal value expected"},
      {ReadInteger, "\"3\"", " Integer value expected"},
      {ReadVector, "1 2 3>", " Opening backet '<' expected before x component"},
      {ReadVector, "<x", " x component expected"},
      {ReadVector, "<1 >", " y component expected"},
      {ReadVector, "<1 2 z", " z componente expected"},
      {ReadVector, "<1 2 3 4>", " Closing bracket '>' expected after z component"},
      {ReadColor, "#nothing", " Color declaration not found"},
      {ReadColor, "red", " Red component expected"},
      {ReadColor, "1 <", " Green component expected"},
      {ReadColor, "1 1 }", " Blue component expeced"},
  };
  for (const ReaderErrorCase& c : cases) {
    ParseFixture fixture;
    fixture.Feed(std::string("; line 1\n[ 2\n3 ]\n") + c.text);
    ExpectScriptError([&] { c.reader(fixture.scanner); }, c.message, 4);
  }
}

TEST(Readers, ErrorReportShowsTheLineAndTheMessage) {
  ParseFixture fixture;
  fixture.Feed("\n\nx");
  try {
    ReadDecimal(fixture.scanner);
    ADD_FAILURE();
  } catch (const ScriptError& error) {
    // Two blanks follow the dash because the message brings its own leading blank.
    EXPECT_EQ(error.text(), "\n Parser Error - line: 3 -  Decimal value expected\n");
    EXPECT_EQ(error.exit_status(), 255);
  }
}

TEST(Readers, VectorWithCommasStopsTheLexer) {
  ParseFixture fixture;
  // The comma ends the number 1 and then starts no token, so the lexer fails while the y component
  // is being fetched, before ReadVector can report anything.
  fixture.Feed("<1, 2, 3>");
  ExpectScriptError([&] { ReadVector(fixture.scanner); }, "", 1);
}

}  // namespace
}  // namespace veltra
