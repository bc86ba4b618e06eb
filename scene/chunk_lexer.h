// The lexer proper: turns a piece of script text into the tokens NextToken hands out. A script
// is cut into chunks between tokens, so that chunks can be lexed apart, on other threads, while
// the parser reads the tokens of earlier ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/page_allocator.h"
#include "core/vector.h"

namespace veltra {

// Longest word or number the lexer accepts.
inline constexpr std::size_t kMaxTokenLength = 255;

// Where a chunk's text begins or ends: between tokens, or inside a comment. A chunk lexed from
// the wrong state is lexed again once the state at its start is known.
enum class LexState : std::uint8_t { kBetweenTokens, kInBlockComment, kInLineComment };

// Codes of the tokens that end a chunk or stand for a failure, beside the token codes.
inline constexpr std::int16_t kLexChunkEnd = -2;  // more chunks follow
inline constexpr std::int16_t kLexFailure = -3;   // the lexer stopped: see LexFailure

enum class LexFailure : std::uint8_t {
  kNone,
  kBadCharacter,  // a character that starts no token; it is the token's text
  kWordTooLong,
  kNumberTooLong,
  kReadFailed,  // the script could not be read beyond this point
};

inline constexpr std::uint32_t kNoVectorBlock = 0xFFFFFFFFu;

struct LexedToken {
  double decimal = 0.0;        // a number's decimal conversion
  std::uint32_t offset = 0;    // of the token's text in the chunk's text
  std::uint32_t newlines = 0;  // newlines read since the previous token of the chunk
  std::int16_t code = 0;       // a token code, kLexChunkEnd or kLexFailure
  std::uint8_t length = 0;     // of the text of a word, a number or a bad character; 0 otherwise
  LexFailure failure = LexFailure::kNone;
  std::uint32_t vector_block = kNoVectorBlock;  // of a "{" that opens one, in the chunk's blocks
};

// A block of named vectors, "{ name < x y z > ... }" with a keyword for each name, lexed whole
// within one chunk, as mesh scripts hold them by the million: the parser may take it at once.
struct VectorBlock {
  static constexpr int kMostVectors = 6;
  std::uint32_t token_count = 0;  // from its "{" to its "}"
  std::uint64_t newlines = 0;     // of those tokens
  int count = 0;                  // 1 to kMostVectors
  std::int16_t names[kMostVectors] = {};
  Vector vectors[kMostVectors];
};

// How a chunk's text ends: more text follows, the script ends, or reading it failed.
enum class ChunkEnd : std::uint8_t { kMore, kEndOfScript, kReadFailed };

// A chunk's buffers give their address space back when freed (see core/page_allocator.h): a
// load short of memory frees the chunks lexed ahead for the parser to have it.
using ChunkText = std::basic_string<char, std::char_traits<char>, PageAllocator<char>>;
using ChunkTokenList = std::vector<LexedToken, PageAllocator<LexedToken>>;
using ChunkBlockList = std::vector<VectorBlock, PageAllocator<VectorBlock>>;

struct TokenChunk {
  TokenChunk() = default;
  // With buffers mapped for themselves (see core/page_allocator.h).
  explicit TokenChunk(bool mapped)
      : storage(PageAllocator<char>(mapped)),
        tokens(PageAllocator<LexedToken>(mapped)),
        blocks(PageAllocator<VectorBlock>(mapped)) {}

  ChunkText storage;  // the text, when it was read from a stream
  std::string_view text;
  std::uint64_t script_offset = 0;  // of the text's first byte in the whole script
  ChunkEnd end = ChunkEnd::kMore;
  LexState start = LexState::kBetweenTokens;   // the state the tokens were lexed from
  LexState finish = LexState::kBetweenTokens;  // the state after the text
  ChunkTokenList tokens;                       // ends with kLexChunkEnd, kTokenEnd or kLexFailure
  ChunkBlockList blocks;
};

// Lexes the chunk's text from the given state into its tokens. A chunk ending its script ends
// with kTokenEnd; one whose reading failed drops a word or number cut by the failure and ends
// with a kReadFailed failure. Throws std::bad_alloc when the tokens find no memory.
void LexChunk(TokenChunk& chunk, LexState start);

// Finds the vector blocks among the chunk's tokens and marks the "{" of each.
// Throws std::bad_alloc when the blocks find no memory.
void FindVectorBlocks(TokenChunk& chunk);

// Where text that begins between tokens may be cut for the next chunk to begin between tokens:
// just after its last character that cannot continue a word or a number, or, when every
// character can, before the last token of the run. The whole text when that token is too long
// to be accepted or a character that starts no token stops the lexer; 0 when the text is one
// token that may go on.
std::size_t ChunkCutPoint(std::string_view text);

// The runtime's decimal conversion (strtod) of the longest leading part of a number token that
// forms a decimal number; 0 when there is none.
double ConvertDecimal(std::string_view text);

}  // namespace veltra
