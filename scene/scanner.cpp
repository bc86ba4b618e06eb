#include "scene/scanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "scene/declarations.h"
#include "scene/keywords.h"

namespace veltra {
namespace {

constexpr bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
constexpr bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsWordCharacter(int c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '\\' || c == ':'; }
constexpr bool IsNumberCharacter(int c) { return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// Which characters continue a word or a number, looked up per character while collecting.
constexpr unsigned char kWordBit = 1;
constexpr unsigned char kNumberBit = 2;
constexpr std::array<unsigned char, 256> kContinues = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>((IsWordCharacter(c) ? kWordBit : 0) |
                                          (IsNumberCharacter(c) ? kNumberBit : 0));
  }
  return table;
}();

// The count stops at the largest int: a script of more lines than that (a large file included
// many times over) must not overflow it.
void CountLine(Scanner& scanner) {
  if (scanner.line < INT_MAX) ++scanner.line;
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

// Skips a "[" comment up to and including its "]". Returns false at the end of the file.
bool SkipBlockComment(Scanner& scanner) {
  for (;;) {
    const int c = scanner.source->Get();
    if (c == kEndOfSource) return false;
    if (c == '\n') CountLine(scanner);
    if (c == ']') return true;
  }
}

// Skips a ";" comment up to and including its newline. Returns false at the end of the file.
bool SkipLineComment(Scanner& scanner) {
  for (;;) {
    const int c = scanner.source->Get();
    if (c == kEndOfSource) return false;
    if (c == '\n') {
      CountLine(scanner);
      return true;
    }
  }
}

// Collects first and the characters that may follow it (those with the bit set) into
// token_text. A token longer than kMaxTokenLength fails when its next character is read.
void CollectToken(Scanner& scanner, int first, unsigned char bit, std::string_view too_long) {
  std::string& text = scanner.token_text;
  text.push_back(static_cast<char>(first));
  Source& source = *scanner.source;
  // Most tokens end inside the buffer: take them in one piece.
  const char* const start = source.buffered_begin();
  const char* const end = source.buffered_end();
  const char* stop = start;
  while (stop < end && (kContinues[static_cast<unsigned char>(*stop)] & bit) != 0) ++stop;
  const auto count = static_cast<std::size_t>(stop - start);
  if (stop < end && count < kMaxTokenLength) {
    text.append(start, count);
    source.Skip(count);
    return;
  }
  for (;;) {
    const int c = source.Get();
    if (c == kEndOfSource || (kContinues[static_cast<unsigned char>(c)] & bit) == 0) {
      source.Unget();
      return;
    }
    if (text.size() == kMaxTokenLength) ParseError(scanner, too_long);
    text.push_back(static_cast<char>(c));
  }
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short decimal without exponent, "[sign]digits[.digits]" of at most 19 digits
// whose value is below 2^53: both the digits and the power of ten are exact doubles, so one
// division rounds the quotient correctly, as strtod does. False when the text needs the full
// conversion.
bool ConvertShortDecimal(std::string_view text, double& value) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::uint64_t digits = 0;
  int digit_count = 0;
  int fraction_digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digit_count) digits = digits * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digit_count, ++fraction_digits) {
      digits = digits * 10 + (text[i] - '0');
    }
  }
  if (digit_count > 19 || digits > (std::uint64_t{1} << 53)) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) return false;
  if (digit_count == 0) {
    value = 0.0;  // no number at all
    return true;
  }
  const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[fraction_digits];
  value = negative ? -magnitude : magnitude;
  return true;
}

// The runtime's decimal conversion (strtod) of the longest leading part that forms a decimal
// number; 0 when there is none. The text holds only digits, signs, points and exponent letters,
// where from_chars, which rounds correctly as strtod does, reads the same number, except that it
// takes no "+" sign and reports values beyond the range of double instead of rounding them.
double ConvertDecimal(const std::string& text) {
  double value = 0.0;
  if (ConvertShortDecimal(text, value)) return value;
  const char* first = text.data();
  const char* const last = first + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return 0.0;
  }
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc()) return value;
  if (error == std::errc::result_out_of_range) return std::strtod(text.c_str(), nullptr);
  return 0.0;
}

// The runtime's integer conversion: leading digits after an optional sign; 0 when none.
// A value beyond the 32-bit range is clamped and flagged; ReadInteger refuses it, while a
// stray number where no integer is wanted fails on its own terms.
void ConvertInteger(Scanner& scanner) {
  const std::string& text = scanner.token_text;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long value = 0;
  for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])) && value <= kLimit; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  scanner.integer_out_of_range = value > INT_MAX || value < INT_MIN;
  scanner.last_integer = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void ReadNumberToken(Scanner& scanner, int first) {
  CollectToken(scanner, first, kNumberBit, " number longer than 255 characters");
  if (scanner.number_mode == kNumberModeDecimal) {
    scanner.last_decimal = ConvertDecimal(scanner.token_text);
  } else {
    ConvertInteger(scanner);
  }
}

void Expect(Scanner& scanner, int code, std::string_view message) {
  if (NextToken(scanner) != code) ParseError(scanner, message);
}

}  // namespace

void ParseError(const Scanner& scanner, std::string_view message) {
  throw ScriptError(scanner.line, std::string(message), ErrorReport(scanner.line, message));
}

int LookupKeyword(Scanner& scanner) {
  scanner.token_code = FindKeywordCode(scanner.token_text);
  return scanner.token_code;
}

int NextToken(Scanner& scanner) {
  scanner.token_text.clear();
  for (;;) {
    int c = scanner.source->Get();
    while (IsSpace(c)) {
      if (c == '\n') CountLine(scanner);
      c = scanner.source->Get();
    }
    switch (c) {
      case kEndOfSource: return scanner.token_code = kTokenEnd;
      case '{': return scanner.token_code = kTokenOpenBrace;
      case '}': return scanner.token_code = kTokenCloseBrace;
      case '"': return scanner.token_code = kTokenQuote;
      case '<': return scanner.token_code = kTokenOpenAngle;
      case '>': return scanner.token_code = kTokenCloseAngle;
      case '#': return scanner.token_code = kTokenHash;
      case '[':
        if (!SkipBlockComment(scanner)) return scanner.token_code = kTokenEnd;
        continue;
      case ';':
        if (!SkipLineComment(scanner)) return scanner.token_code = kTokenEnd;
        continue;
      default: break;
    }
    if (IsLetter(c)) {
      CollectToken(scanner, c, kWordBit, " word longer than 255 characters");
      return LookupKeyword(scanner);
    }
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      ReadNumberToken(scanner, c);
      return scanner.token_code = kTokenNumber;
    }
    std::string text = "\n Syntaxic analyser stopped on character: '";
    text.push_back(static_cast<char>(c));
    text += "'\n Please review the script";
    text += ErrorReport(scanner.line, "");
    throw ScriptError(scanner.line, "", std::move(text));
  }
}

void ReadString(Scanner& scanner) {
  scanner.number_mode = kNumberModeDecimal;
  Expect(scanner, kTokenQuote, " string expected");
  NextToken(scanner);
  scanner.last_string = scanner.token_text;
  Expect(scanner, kTokenQuote, " '\"' string delimiter expected");
}

void ReadDecimal(Scanner& scanner) {
  scanner.number_mode = kNumberModeDecimal;
  Expect(scanner, kTokenNumber, " Decimal value expected");
}

void ReadInteger(Scanner& scanner) {
  scanner.number_mode = kNumberModeInteger;
  Expect(scanner, kTokenNumber, " Integer value expected");
  if (scanner.integer_out_of_range) ParseError(scanner, " integer value out of range");
}

void ReadVector(Scanner& scanner) {
  scanner.number_mode = kNumberModeDecimal;
  Expect(scanner, kTokenOpenAngle, " Opening backet '<' expected before x component");
  Expect(scanner, kTokenNumber, " x component expected");
  const double x = scanner.last_decimal;
  Expect(scanner, kTokenNumber, " y component expected");
  const double y = scanner.last_decimal;
  Expect(scanner, kTokenNumber, " z componente expected");
  const double z = scanner.last_decimal;
  Expect(scanner, kTokenCloseAngle, " Closing bracket '>' expected after z component");
  scanner.last_vector = {x, y, z};
}

void ReadColor(Scanner& scanner) {
  scanner.number_mode = kNumberModeDecimal;
  if (NextToken(scanner) == kTokenHash) {
    NextToken(scanner);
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
  ParseError(scanner, message);
}

void ExpectOpenBrace(Scanner& scanner) { Expect(scanner, kTokenOpenBrace, " Opening bracket '{' expected"); }

}  // namespace veltra
