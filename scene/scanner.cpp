/*
 * Turns the tokens of the current source into values and ends the load with an exception when a
 * token does not fit. A block parser calls a reader, which sets number_mode, pulls tokens through
 * NextToken and leaves the value in a slot of the shared Scanner. NextToken converts a number as
 * it passes, so the mode has to be set before the token is read. Errors in the script leave as a
 * ScriptError carrying the line, the raw report and the facts held by the scanner; a failed read
 * of the source leaves as SourceReadError.
 */
#include "scene/scanner.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "scene/declarations.h"
#include "scene/keywords.h"

namespace veltra {
namespace {

constexpr bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

// The count stops at the largest int: a script of more lines than that (a large file included
// many times over) must not overflow it.
void CountLines(Scanner& scanner, std::uint64_t newlines) {
  // Taking the larger of line and 0 keeps the subtraction itself from overflowing should line be
  // negative.
  const std::uint64_t room = static_cast<std::uint64_t>(INT_MAX - std::max(scanner.line, 0));
  scanner.line += static_cast<int>(std::min(newlines, room));
}

std::string ErrorReport(int line, std::string_view message) {
  std::string text = "\n Parser Error - line: " + std::to_string(line);
  if (message.empty()) {
    text += "\n";
  } else {
    text += " - ";
    text += message;
    text += "\n";
  }
  return text;
}

// The runtime's integer conversion: leading digits after an optional sign; 0 when none.
// A value beyond the 32-bit range is clamped and flagged; ReadInteger refuses it, while a
// stray number where no integer is wanted fails on its own terms.
void ConvertInteger(Scanner& scanner) {
  const std::string_view text = scanner.token_text;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // One past INT_MAX, so that -2147483648 is read whole and accepted, while 2147483648 is flagged
  // and clamped to 2147483647. The loop stops once value passes the limit, which bounds it to one
  // digit more than the limit and well inside a long long.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long value = 0;
  for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])) && value <= kLimit; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  scanner.integer_out_of_range = value > INT_MAX || value < INT_MIN;
  scanner.last_integer = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

[[noreturn]] void StopOnCharacter(const Scanner& scanner, char bad) {
  std::string text = "\n Syntaxic analyser stopped on character: '";
  text.push_back(bad);
  text += "'\n Please review the script";
  text += ErrorReport(scanner.line, "");
  // The message given to ScriptError is empty, so it is the cause that leads DescribeScriptError
  // to name the character.
  ErrorFacts facts = FactsAt(scanner, ErrorCause::kBadCharacter);
  facts.found_text = std::string(1, bad);
  throw ScriptError(scanner.line, "", std::move(text), std::move(facts));
}

// Both helpers called here throw, so no case runs on into the next. A failed read is no error of
// the script and leaves without a line or facts.
[[noreturn]] void StopLexing(const Scanner& scanner, const LexedToken& token) {
  switch (token.failure) {
    case LexFailure::kBadCharacter:
      StopOnCharacter(scanner, scanner.source->TextOf(token)[0]);
    case LexFailure::kWordTooLong:
      ParseError(scanner, " word longer than 255 characters");
    case LexFailure::kNumberTooLong:
      ParseError(scanner, " number longer than 255 characters");
    case LexFailure::kReadFailed:
    case LexFailure::kNone:
      break;
  }
  throw SourceReadError();
}

// A reader starts on the keyword of the parameter it reads the value of; the second value of a
// parameter starts on the first one, a number, which keeps the keyword.
void NoteParameter(Scanner& scanner) {
  // Has to run before the reader's first NextToken, which replaces the keyword in token_code.
  if (scanner.token_code >= kTokenCamera) scanner.parameter_code = scanner.token_code;
}

void Expect(Scanner& scanner, int code, std::string_view message) {
  if (NextToken(scanner) != code) ParseError(scanner, message);
}

}  // namespace

ErrorFacts FactsAt(const Scanner& scanner, ErrorCause cause) {
  ErrorFacts facts;
  facts.cause = cause;
  facts.found_code = scanner.token_code;
  // token_text is a view that lasts until the next token, so the text is copied for the exception
  // to carry away.
  facts.found_text = std::string(scanner.token_text);
  facts.block_code = scanner.block_code;
  facts.block_offset = scanner.block_offset;
  facts.parameter_code = scanner.parameter_code;
  return facts;
}

// The message is also a key: DescribeReport compares it, leading blank and spelling included, to
// choose the clearer wording. Changing a text such as " Opening backet '<' expected before x
// component" means changing its row in kRewrites too.
void ParseError(const Scanner& scanner, std::string_view message) {
  throw ScriptError(scanner.line, std::string(message), ErrorReport(scanner.line, message),
                    FactsAt(scanner));
}

int LookupKeyword(Scanner& scanner) {
  scanner.token_code = FindKeywordCode(scanner.token_text);
  return scanner.token_code;
}

int NextToken(Scanner& scanner) {
  const LexedToken& token = scanner.source->Next();
  // Newlines are counted before the failure is looked at, so that an error reports the line
  // reached with its token.
  CountLines(scanner, token.newlines);
  scanner.token_text = scanner.source->TextOf(token);
  if (token.code == kLexFailure) {
    scanner.token_code = kLexFailure;
    StopLexing(scanner, token);
  }
  if (token.code == kTokenNumber) {
    // The mode decides which slot is written; the other keeps its older value. A decimal comes
    // converted with the token, an integer is made here from the token's text.
    if (scanner.number_mode == kNumberModeDecimal) {
      scanner.last_decimal = token.decimal;
    } else {
      ConvertInteger(scanner);
    }
  }
  return scanner.token_code = token.code;
}

void TakeVectorBlock(Scanner& scanner, const VectorBlock& block) {
  scanner.source->SkipVectorBlock(block);
  CountLines(scanner, block.newlines);
  scanner.token_code = kTokenCloseBrace;
  scanner.token_text = {};
  scanner.number_mode = kNumberModeDecimal;
  // The block must hold at least one vector for this index to be valid. Its z is the last number
  // before the "}", so last_decimal takes it too.
  scanner.last_vector = block.vectors[block.count - 1];
  scanner.last_decimal = scanner.last_vector.z;
}

void ReadString(Scanner& scanner) {
  NoteParameter(scanner);
  scanner.number_mode = kNumberModeDecimal;
  Expect(scanner, kTokenQuote, " string expected");
  // The token between the quotes is taken whatever its code, and its text is copied because
  // reading the closing quote replaces token_text.
  NextToken(scanner);
  scanner.last_string = std::string(scanner.token_text);
  Expect(scanner, kTokenQuote, " '\"' string delimiter expected");
}

void ReadDecimal(Scanner& scanner) {
  NoteParameter(scanner);
  scanner.number_mode = kNumberModeDecimal;
  Expect(scanner, kTokenNumber, " Decimal value expected");
}

void ReadInteger(Scanner& scanner) {
  NoteParameter(scanner);
  scanner.number_mode = kNumberModeInteger;
  Expect(scanner, kTokenNumber, " Integer value expected");
  // The flag is fresh at this point: Expect has let a number through, and in integer mode
  // NextToken has just converted it.
  if (scanner.integer_out_of_range) ParseError(scanner, " integer value out of range");
}

void ReadVector(Scanner& scanner) {
  NoteParameter(scanner);
  scanner.number_mode = kNumberModeDecimal;
  Expect(scanner, kTokenOpenAngle, " Opening backet '<' expected before x component");
  Expect(scanner, kTokenNumber, " x component expected");
  // Each component is saved at once because the next number overwrites last_decimal. last_vector
  // is written after the closing ">", so a vector that fails leaves the earlier one in place.
  const double x = scanner.last_decimal;
  Expect(scanner, kTokenNumber, " y component expected");
  const double y = scanner.last_decimal;
  Expect(scanner, kTokenNumber, " z componente expected");
  const double z = scanner.last_decimal;
  Expect(scanner, kTokenCloseAngle, " Closing bracket '>' expected after z component");
  scanner.last_vector = {x, y, z};
}

void ReadColor(Scanner& scanner) {
  NoteParameter(scanner);
  scanner.number_mode = kNumberModeDecimal;
  // A colour is either "#" and a declared name or three bare numbers, so the first token is read
  // without Expect and tested for both.
  if (NextToken(scanner) == kTokenHash) {
    NextToken(scanner);
    // Without a declaration list the name counts as undeclared, and ParseError does not return, so
    // found is valid below.
    const ColorDeclaration* found =
        scanner.declarations != nullptr ? scanner.declarations->Find(scanner.token_text) : nullptr;
    if (found == nullptr) ParseError(scanner, " Color declaration not found");
    scanner.last_color = found->color;
    return;
  }
  if (scanner.token_code != kTokenNumber) ParseError(scanner, " Red component expected");
  const double red = scanner.last_decimal;
  Expect(scanner, kTokenNumber, " Green component expected");
  const double green = scanner.last_decimal;
  Expect(scanner, kTokenNumber, " Blue component expeced");
  scanner.last_color = {red, green, scanner.last_decimal};
}

double ReadDecimalValue(Scanner& scanner) {
  ReadDecimal(scanner);
  return scanner.last_decimal;
}

int ReadIntegerValue(Scanner& scanner) {
  ReadInteger(scanner);
  return scanner.last_integer;
}

Vector ReadVectorValue(Scanner& scanner) {
  ReadVector(scanner);
  return scanner.last_vector;
}

Color ReadColorValue(Scanner& scanner) {
  ReadColor(scanner);
  return scanner.last_color;
}

int ReadChoice(Scanner& scanner, std::span<const TextChoice> choices, std::string_view message) {
  ReadString(scanner);
  for (const TextChoice& choice : choices) {
    if (scanner.last_string == choice.text) return choice.value;
  }
  ErrorFacts facts = FactsAt(scanner, ErrorCause::kChoice);
  // The scanner now stands on the closing quote, so the string that was read takes the place of
  // that token's text.
  facts.found_text = scanner.last_string;
  for (const TextChoice& choice : choices) facts.choices.emplace_back(choice.text);
  throw ScriptError(scanner.line, std::string(message), ErrorReport(scanner.line, message),
                    std::move(facts));
}

void ExpectOpenBrace(Scanner& scanner) {
  Expect(scanner, kTokenOpenBrace, " Opening bracket '{' expected");
}

}  // namespace veltra
