#include "scene/chunk_lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "scene/keywords.h"
#include "scene/tokens.h"

namespace veltra {
namespace {

constexpr bool IsLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsWordCharacter(int c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '\\' || c == ':';
}
constexpr bool IsNumberCharacter(int c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// What each character is to the lexer, looked up once per character.
enum CharacterClass : unsigned char {
  kWordBit = 1,    // continues a word
  kNumberBit = 2,  // continues a number
  kStartsWordBit = 4,
  kStartsNumberBit = 8,
  kBlankBit = 16,
};

constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    table[c] = static_cast<unsigned char>(
        (IsWordCharacter(c) ? kWordBit : 0) | (IsNumberCharacter(c) ? kNumberBit : 0) |
        (IsLetter(c) ? kStartsWordBit : 0) |
        (IsDigit(c) || c == '+' || c == '-' || c == '.' ? kStartsNumberBit : 0) |
        (blank ? kBlankBit : 0));
  }
  return table;
}();

unsigned char ClassOf(char c) {
  return kClasses[static_cast<unsigned char>(c)];
}

// The characters that continue a token starting with a character of this kind: kWordBit or
// kNumberBit, or 0 when it starts none.
unsigned char ContinuationOf(unsigned char kind) {
  if ((kind & kStartsWordBit) != 0) return kWordBit;
  if ((kind & kStartsNumberBit) != 0) return kNumberBit;
  return 0;
}

// The end of the word or number that starts at p.
const char* TokenEnd(const char* p, const char* end, unsigned char continues) {
  for (++p; p < end && (ClassOf(*p) & continues) != 0;) ++p;
  return p;
}

std::int16_t PunctuationCode(char c) {
  switch (c) {
    case '{':
      return kTokenOpenBrace;
    case '}':
      return kTokenCloseBrace;
    case '"':
      return kTokenQuote;
    case '<':
      return kTokenOpenAngle;
    case '>':
      return kTokenCloseAngle;
    case '#':
      return kTokenHash;
    default:
      return 0;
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
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digit_count)
    digits = digits * 10 + (text[i] - '0');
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

// Whether the character at p ends a line: a line feed, or a carriage return, which ends one on
// its own (old Mac files) and with the line feed after it (DOS files) alike. A line feed after a
// carriage return is part of its line end. A chunk never begins between the two (ChunkCutPoint),
// so that the character before p is always at hand when p is not the chunk's first.
bool EndsLine(const char* p, const char* first) {
  return *p == '\r' || (*p == '\n' && (p == first || p[-1] != '\r'));
}

// Steps over a block comment's text up to and including its "]". False when the text ends first.
bool SkipBlockComment(const char*& p, const char* end, std::uint32_t& newlines) {
  const char* const first = p;
  for (; p < end; ++p) {
    if (EndsLine(p, first)) ++newlines;
    if (*p == ']') {
      ++p;
      return true;
    }
  }
  return false;
}

// Steps over a line comment's text up to and including its line end (a line feed or a carriage
// return; a line feed after the carriage return is then read as a blank of the same line end).
// False when the text ends first.
bool SkipLineComment(const char*& p, const char* end, std::uint32_t& newlines) {
  for (; p < end; ++p) {
    if (*p == '\n' || *p == '\r') {
      ++p;
      ++newlines;
      return true;
    }
  }
  return false;
}

// The end of the number that starts at p, and its decimal conversion (ConvertDecimal's). The
// common short decimal, "[sign]digits[.digits]" up to the token's end, is converted on the way,
// in one pass with the scan and as ConvertShortDecimal converts it; any other number is
// converted from its whole text.
const char* ScanNumber(const char* p, const char* end, double& value) {
  const char* const first = p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t digits = 0;
  int digit_count = 0;
  for (; p < end && IsDigit(*p); ++p, ++digit_count) digits = digits * 10 + (*p - '0');
  int fraction_digits = 0;
  if (p < end && *p == '.') {
    for (++p; p < end && IsDigit(*p); ++p, ++fraction_digits) digits = digits * 10 + (*p - '0');
    digit_count += fraction_digits;
  }
  const char* const stop =
      p < end && (ClassOf(*p) & kNumberBit) != 0 ? TokenEnd(p, end, kNumberBit) : p;
  if (stop != p || digit_count == 0 || digit_count > 19 || digits > (std::uint64_t{1} << 53)) {
    value = ConvertDecimal(std::string_view(first, static_cast<std::size_t>(stop - first)));
    return stop;
  }
  const double whole = static_cast<double>(digits);
  const double magnitude =
      fraction_digits == 0 ? whole : whole / kExactPowersOfTen[fraction_digits];
  value = negative ? -magnitude : magnitude;
  return stop;
}

class ChunkTokens {
 public:
  explicit ChunkTokens(TokenChunk& chunk) : tokens_(chunk.tokens), base_(chunk.text.data()) {
    tokens_.clear();
    chunk.blocks.clear();
  }

  void Add(std::int16_t code, const char* at, std::size_t length, std::uint32_t& newlines) {
    LexedToken& token = tokens_.emplace_back();
    token.offset = static_cast<std::uint32_t>(at - base_);
    token.newlines = newlines;
    token.code = code;
    token.length = static_cast<std::uint8_t>(length);
    newlines = 0;
  }
  void AddNumber(const char* at, std::size_t length, double decimal, std::uint32_t& newlines) {
    Add(kTokenNumber, at, length, newlines);
    tokens_.back().decimal = decimal;
  }
  void AddFailure(LexFailure failure, const char* at, std::uint32_t& newlines) {
    Add(kLexFailure, at, failure == LexFailure::kBadCharacter ? 1 : 0, newlines);
    tokens_.back().failure = failure;
  }

 private:
  ChunkTokenList& tokens_;
  const char* base_;
};

// The vector block whose "{" is tokens[first], if the tokens from there form one.
bool MatchVectorBlock(const ChunkTokenList& tokens, std::size_t first, VectorBlock& block) {
  constexpr int kFirstKeywordCode = 100;
  std::size_t at = first + 1;
  block.count = 0;
  block.newlines = tokens[first].newlines;
  const auto take = [&](std::int16_t code) {
    if (at >= tokens.size() || tokens[at].code != code) return false;
    block.newlines += tokens[at++].newlines;
    return true;
  };
  for (;;) {
    if (at >= tokens.size()) return false;
    if (take(kTokenCloseBrace)) break;
    if (tokens[at].code < kFirstKeywordCode || block.count == VectorBlock::kMostVectors)
      return false;
    block.names[block.count] = tokens[at].code;
    block.newlines += tokens[at++].newlines;
    double xyz[3];
    if (!take(kTokenOpenAngle)) return false;
    for (double& component : xyz) {
      if (at >= tokens.size()) return false;
      component = tokens[at].decimal;
      if (!take(kTokenNumber)) return false;
    }
    if (!take(kTokenCloseAngle)) return false;
    block.vectors[block.count++] = {xyz[0], xyz[1], xyz[2]};
  }
  block.token_count = static_cast<std::uint32_t>(at - first);
  return block.count > 0;
}

}  // namespace

void FindVectorBlocks(TokenChunk& chunk) {
  chunk.blocks.clear();
  ChunkTokenList& tokens = chunk.tokens;
  VectorBlock block;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].code != kTokenOpenBrace || !MatchVectorBlock(tokens, i, block)) continue;
    tokens[i].vector_block = static_cast<std::uint32_t>(chunk.blocks.size());
    chunk.blocks.push_back(block);
    i += block.token_count - 1;
  }
}

double ConvertDecimal(std::string_view text) {
  double value = 0.0;
  if (ConvertShortDecimal(text, value)) return value;
  // from_chars rounds correctly as strtod does, but takes no "+" sign and reports values beyond
  // the range of double instead of rounding them to infinity or zero as strtod does.
  const char* first = text.data();
  const char* const last = first + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return 0.0;
  }
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc()) return value;
  if (error == std::errc::result_out_of_range) {
    char terminated[kMaxTokenLength + 1] = {};
    text.copy(terminated, std::min(text.size(), kMaxTokenLength));
    return std::strtod(terminated, nullptr);
  }
  return 0.0;
}

std::size_t ChunkCutPoint(std::string_view text) {
  for (std::size_t i = text.size(); i > 0; --i) {
    // Never between a carriage return and a line feed that follows, or may follow, it.
    const bool after_return = text[i - 1] == '\r' && (i == text.size() || text[i] == '\n');
    if ((ClassOf(text[i - 1]) & (kWordBit | kNumberBit)) == 0 && !after_return) return i;
  }
  // A run of words and numbers without blanks, such as "a-1+b", perhaps with a carriage return
  // at its end: its tokens end where the next character cannot continue them.
  const char* const first = text.data();
  const char* const end = first + text.size();
  const char* last_start = first;
  for (const char* p = first; p < end;) {
    const unsigned char continues = ContinuationOf(ClassOf(*p));
    if (continues == 0) return static_cast<std::size_t>(p - first);
    last_start = p;
    p = TokenEnd(p, end, continues);
  }
  if (last_start > first) return static_cast<std::size_t>(last_start - first);
  return text.size() > kMaxTokenLength ? text.size() : 0;
}

void LexChunk(TokenChunk& chunk, LexState start) {
  chunk.start = start;
  ChunkTokens tokens(chunk);
  const char* p = chunk.text.data();
  const char* const end = p + chunk.text.size();
  std::uint32_t newlines = 0;
  LexState state = LexState::kBetweenTokens;
  if (start == LexState::kInBlockComment && !SkipBlockComment(p, end, newlines)) state = start;
  if (start == LexState::kInLineComment && !SkipLineComment(p, end, newlines)) state = start;
  while (p < end) {
    const char c = *p;
    const unsigned char kind = ClassOf(c);
    if ((kind & kBlankBit) != 0) {
      if (EndsLine(p, chunk.text.data())) ++newlines;
      ++p;
      continue;
    }
    if (const std::int16_t code = PunctuationCode(c); code != 0) {
      tokens.Add(code, p, 0, newlines);
      ++p;
      continue;
    }
    if (c == '[') {
      ++p;
      if (!SkipBlockComment(p, end, newlines)) state = LexState::kInBlockComment;
      continue;
    }
    if (c == ';') {
      ++p;
      if (!SkipLineComment(p, end, newlines)) state = LexState::kInLineComment;
      continue;
    }
    const unsigned char continues = ContinuationOf(kind);
    if (continues == 0) {
      tokens.AddFailure(LexFailure::kBadCharacter, p, newlines);
      chunk.finish = state;
      return;
    }
    const bool word = continues == kWordBit;
    double decimal = 0.0;
    const char* const stop = word ? TokenEnd(p, end, continues) : ScanNumber(p, end, decimal);
    const auto length = static_cast<std::size_t>(stop - p);
    if (length > kMaxTokenLength) {
      tokens.AddFailure(word ? LexFailure::kWordTooLong : LexFailure::kNumberTooLong, p, newlines);
      chunk.finish = state;
      return;
    }
    // A token cut by a failed read was never read whole: the failure comes first.
    if (stop == end && chunk.end == ChunkEnd::kReadFailed) break;
    if (word) {
      tokens.Add(static_cast<std::int16_t>(FindKeywordCode(std::string_view(p, length))), p, length,
                 newlines);
    } else {
      tokens.AddNumber(p, length, decimal, newlines);
    }
    p = stop;
  }
  chunk.finish = state;
  switch (chunk.end) {
    case ChunkEnd::kMore:
      tokens.Add(kLexChunkEnd, end, 0, newlines);
      break;
    case ChunkEnd::kEndOfScript:
      tokens.Add(kTokenEnd, end, 0, newlines);
      break;
    case ChunkEnd::kReadFailed:
      tokens.AddFailure(LexFailure::kReadFailed, end, newlines);
      break;
  }
}

}  // namespace veltra
