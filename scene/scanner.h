// The lexer and the value readers of the scene language, and the one error report of a script.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/fatal.h"
#include "core/vector.h"
#include "scene/diagnostic.h"
#include "scene/source.h"
#include "scene/tokens.h"

namespace veltra {

class DeclarationList;

// number_mode value that makes the lexer convert numbers as decimals; any other: integers.
inline constexpr int kNumberModeDecimal = 2;
inline constexpr int kNumberModeInteger = 3;

// The scanner state. A block parser calls a reader, then takes the value out of its last-value slot
// before the next call overwrites it.
struct Scanner {
  int token_code = 0;           // code of the last token
  std::string_view token_text;  // text of the last word or number, until the next token; empty
                                // after anything else
  int line = 1;                 // counts every newline read, across included files, never reset
  int number_mode = 0;          // kNumberModeDecimal or an integer mode
  double last_decimal = 0.0;
  int last_integer = 0;
  bool integer_out_of_range = false;  // the last integer conversion left the 32-bit range
  Vector last_vector;
  Color last_color;
  std::string last_string;
  Source* source = nullptr;                       // the script being read
  const DeclarationList* declarations = nullptr;  // named colours for ReadColor
  // Where the reading is, for error messages: the top-level keyword of the block being read
  // (0 between blocks) and its offset in the script, and the keyword of the last parameter
  // whose value was read.
  int block_code = 0;
  std::uint64_t block_offset = 0;
  int parameter_code = 0;
};

// What an error found, kept for the message on standard error.
enum class ErrorCause { kScript, kBadCharacter, kCannotOpen, kCannotRead, kMissingBlock, kChoice };
struct ErrorFacts {
  ErrorCause cause = ErrorCause::kScript;
  int found_code = 0;      // the token the error stopped on
  std::string found_text;  // its text; for kCannotOpen the script's name
  int block_code = 0;
  std::uint64_t block_offset = 0;
  int parameter_code = 0;
  std::string reason;                // for kCannotOpen: why the system refused it
  std::vector<std::string> choices;  // for kChoice: the texts the parameter takes
};

// A script error: the report text as printed, and its line and message for tests; and what
// it found, from which the loader makes the diagnostic for standard error.
class ScriptError : public FatalError {
 public:
  ScriptError(int line, std::string message, std::string text, ErrorFacts facts = {})
      : FatalError(kExitScriptError, FatalStream::kOutput, std::move(text)),
        line_(line),
        message_(std::move(message)),
        facts_(std::move(facts)) {}
  int line() const { return line_; }
  const std::string& message() const { return message_; }
  const ErrorFacts& facts() const { return facts_; }
  // Set by the loader as the error leaves the scripts it was found in.
  const std::optional<Diagnostic>& diagnostic() const { return diagnostic_; }
  std::optional<Diagnostic>& diagnostic() { return diagnostic_; }
  // The diagnostic is whole: it is about no script, so no include lines are added to it.
  bool placed() const { return placed_; }
  void MarkPlaced() { placed_ = true; }

 private:
  int line_;
  std::string message_;
  ErrorFacts facts_;
  std::optional<Diagnostic> diagnostic_;
  bool placed_ = false;
};

// The facts of an error found at the scanner's last token.
ErrorFacts FactsAt(const Scanner& scanner, ErrorCause cause = ErrorCause::kScript);

// Ends the load with "\n Parser Error - line: %d" and the message (which begins with a blank).
[[noreturn]] void ParseError(const Scanner& scanner, std::string_view message);

// Reads the next token, stores its code in token_code and returns it.
int NextToken(Scanner& scanner);
// Code of the word in token_text (0 when it is no keyword); also stored in token_code.
int LookupKeyword(Scanner& scanner);

// The block of named vectors, "{ name < x y z > ... }", that the next token opens, when the
// source found it whole while lexing ahead; null otherwise (read it token by token then).
inline const VectorBlock* LexedVectorBlock(const Scanner& scanner) {
  return scanner.source->NextVectorBlock();
}
// Reads that block at once, and leaves the scanner as reading it token by token up to its "}"
// would have.
void TakeVectorBlock(Scanner& scanner, const VectorBlock& block);

// Each reader consumes one value and leaves it in its last-value slot, or calls ParseError.
void ReadString(Scanner& scanner);
void ReadDecimal(Scanner& scanner);
void ReadInteger(Scanner& scanner);
void ReadVector(Scanner& scanner);
void ReadColor(Scanner& scanner);

// The same readers, returning the value they leave in the last-value slot.
double ReadDecimalValue(Scanner& scanner);
int ReadIntegerValue(Scanner& scanner);
Vector ReadVectorValue(Scanner& scanner);
Color ReadColorValue(Scanner& scanner);

// One word a string parameter may be, and the setting it stands for.
struct TextChoice {
  const char* text;
  int value;
};
// Reads a string and returns the value of the choice it names (compared exactly), or fails
// with message.
int ReadChoice(Scanner& scanner, std::span<const TextChoice> choices, std::string_view message);

// Reads the opening "{" of a block, or fails with " Opening bracket '{' expected".
void ExpectOpenBrace(Scanner& scanner);

}  // namespace veltra
