#include "scene/source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scanner.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ParseFixture;
using testing::TempDir;

// Hands out the text in pieces of the given sizes, in turn.
class PieceStream final : public TextStream {
 public:
  PieceStream(std::string text, std::vector<std::size_t> sizes)
      : text_(std::move(text)), sizes_(std::move(sizes)) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t size =
        std::min({sizes_[turn_++ % sizes_.size()], capacity, text_.size() - position_});
    text_.copy(buffer, size, position_);
    position_ += size;
    return size;
  }

 private:
  std::string text_;
  std::vector<std::size_t> sizes_;
  std::size_t turn_ = 0;
  std::size_t position_ = 0;
};

// Hands out its text, then fails.
class FailingStream final : public TextStream {
 public:
  explicit FailingStream(std::string text) : text_(std::move(text)) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (position_ == text_.size()) throw SourceReadError();
    const std::size_t size = text_.copy(buffer, capacity, position_);
    position_ += size;
    return size;
  }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

struct Read {
  int code;
  std::string text;
  int line;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << "{" << read.code << ", \"" << read.text << "\", " << read.line << "}";
}

// Every token a scanner reads from the source, then how the reading ended: the end token, a
// script error's report or a read failure.
struct Outcome {
  std::vector<Read> reads;
  std::string ending;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  for (const Read& read : outcome.reads) out << read;
  return out << " then " << outcome.ending;
}

Outcome ReadAll(Source& source) {
  Scanner scanner;
  scanner.source = &source;
  scanner.number_mode = kNumberModeDecimal;
  Outcome outcome;
  try {
    while (NextToken(scanner) != kTokenEnd) {
      outcome.reads.push_back({scanner.token_code, std::string(scanner.token_text), scanner.line});
    }
    const int line = scanner.line;
    outcome.ending = "end at line " + std::to_string(line);
    // The end repeats without counting its newlines again.
    if (NextToken(scanner) != kTokenEnd || scanner.line != line) outcome.ending += ", not repeated";
  } catch (const ScriptError& error) {
    outcome.ending = error.text();
  } catch (const SourceReadError&) {
    outcome.ending = "read failed at line " + std::to_string(scanner.line);
  }
  return outcome;
}

Outcome ReadAllOfText(const std::string& text, std::size_t chunk_size, int lent_threads) {
  LexThreads threads{lent_threads};
  Source source("s", text, chunk_size);
  source.LendThreads(threads);
  return ReadAll(source);
}

Outcome ReadAllOfStream(const std::string& text, std::vector<std::size_t> pieces,
                        std::size_t chunk_size, int lent_threads) {
  LexThreads threads{lent_threads};
  Source source("s", std::make_unique<PieceStream>(text, std::move(pieces)), chunk_size);
  source.LendThreads(threads);
  return ReadAll(source);
}

const std::string kScript =
    "camera { position <1.5 -2 3e2> } ; a comment\n[ block\n comment ] sphere{radius 0.25}\n"
    "include \"dir\\\\x.vtr\" 12-3 word.with:dots #name a-1+b.c-2e5x\n";

TEST(Source, StreamedInAnyPiecesReadsLikeTheWholeText) {
  Source whole("s", kScript);
  const Outcome expected = ReadAll(whole);
  ASSERT_GT(expected.reads.size(), 20u);
  EXPECT_EQ(expected.ending, "end at line 5");
  for (const std::vector<std::size_t>& sizes :
       std::vector<std::vector<std::size_t>>{{1}, {2}, {3, 1}, {7, 2, 5}, {1 << 20}}) {
    for (const std::size_t chunk_size : {std::size_t{1}, std::size_t{3}, Source::kChunkSize}) {
      EXPECT_EQ(ReadAllOfStream(kScript, sizes, chunk_size, 0), expected)
          << "first piece size " << sizes[0] << ", chunk size " << chunk_size;
    }
  }
}

// Texts whose chunks must be cut with care: comments and runs of tokens without blanks across
// the cuts, tokens at the length limit, and failures at any place.
const std::string kCuttingCases[] = {
    "a [ x\n y ] b ; c\n d [\n\n] e",
    "a-1+b.c-2e5x-y+1.5e-3abc_d\\e:f 7",
    "x" + std::string(254, 'y') + " " + std::string(255, '1') + "-" + std::string(255, 'z'),
    "a b\n" + std::string(256, 'w') + " c",
    "1\n" + std::string(300, '9') + "\n",
    std::string(600, 'a') + "[",
    "a\n\nb [ long\n" + std::string(700, 'q') + "\n]\n; line " + std::string(400, 'r') + "\n c",
    "[ never closed\n" + std::string(500, 'k'),
    "a b c\n\n 1,2",
    "abc 1_x",
    "a\r\nb\r\r\nc [ x\r\n\r y ]\r\n; z\r\n\rd\n\re\r",  // line ends of every kind
    "abc\r",
    std::string(300, '\r') + "\n@",
    "{<1 2 3>}\"s\"#n" + std::string(40, '\n'),
    "",
};

TEST(Source, CutIntoChunksOfAnySizeReadsLikeOneChunk) {
  for (const std::string& text : kCuttingCases) {
    const Outcome expected = ReadAllOfText(text, text.size() + 1, 0);
    for (const std::size_t chunk_size : {1, 2, 3, 5, 8, 13, 64, 255, 256, 257}) {
      for (const int threads : {0, 3}) {
        EXPECT_EQ(ReadAllOfText(text, chunk_size, threads), expected)
            << "chunk size " << chunk_size << ", " << threads << " threads: " << text.substr(0, 40);
        EXPECT_EQ(ReadAllOfStream(text, {chunk_size / 2 + 1, 1}, chunk_size, threads), expected)
            << "streamed, chunk size " << chunk_size << ", " << threads << " threads";
      }
    }
  }
}

// Random texts of the characters that matter to the lexer, read in chunks of many sizes.
TEST(Source, RandomTextsReadAlikeInAnyChunks) {
  const std::string alphabet = "ae1+-._[];\n{}<>#\" x9:\\@E";
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t length = 1 + next() % 600;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly letters and digits, so that runs grow long.
      text.push_back(next() % 3 == 0 ? alphabet[next() % alphabet.size()] : "ab1e-"[next() % 5]);
    }
    const Outcome expected = ReadAllOfText(text, text.size() + 1, 0);
    for (const std::size_t chunk_size : {1, 4, 9, 300}) {
      ASSERT_EQ(ReadAllOfText(text, chunk_size, round % 2 == 0 ? 0 : 2), expected)
          << "chunk size " << chunk_size << ": " << text;
    }
  }
}

TEST(Source, LentThreadsGoBackWhenTheSourceCloses) {
  LexThreads threads{8};
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "sphere { radius " + std::to_string(i) + " }\n";
  {
    Source source("s", text, 64);
    source.LendThreads(threads);
    Scanner scanner;
    scanner.source = &source;
    NextToken(scanner);
    EXPECT_EQ(threads.spare, 8) << "taken before a second chunk was needed";
    for (int i = 0; i < 200; ++i) NextToken(scanner);
    EXPECT_EQ(threads.spare, 2) << "a source lexes on at most six threads of its own";
    // A source closed before its end stops its helpers.
  }
  EXPECT_EQ(threads.spare, 8);
}

// A script whose length is known takes a helper per Source::kChunksPerHelper chunks begun, at
// most six; one of unknown length (a stream that cannot tell) takes six. Either reads the same.
TEST(Source, HelpersFollowTheScriptsLength) {
  constexpr std::size_t kChunk = 64;
  const std::size_t per_helper = Source::kChunksPerHelper * kChunk;
  struct Case {
    std::size_t length;
    int helpers;
  };
  const Case cases[] = {{3 * kChunk, 1},     {per_helper, 1},         {per_helper + 1, 2},
                        {3 * per_helper, 3}, {5 * per_helper + 1, 6}, {40 * per_helper, 6}};
  TempDir dir;
  for (const Case& c : cases) {
    std::string text;
    while (text.size() < c.length) text += "sphere { radius 1 }\n";
    text.resize(c.length, ' ');
    SCOPED_TRACE("script of " + std::to_string(c.length) + " bytes");
    const std::string path = dir.Write("s.vtr", text);
    Source whole("s", text);
    const Outcome expected = ReadAll(whole);
    for (const int kind : {0, 1, 2}) {
      LexThreads threads{8};
      std::unique_ptr<Source> source;
      if (kind == 0) source = std::make_unique<Source>("s", text, kChunk);
      if (kind == 1) source = std::make_unique<Source>("s", OpenFileStream(path), kChunk);
      if (kind == 2) {
        source = std::make_unique<Source>(
            "s", std::make_unique<PieceStream>(text, std::vector<std::size_t>{kChunk}), kChunk);
      }
      source->LendThreads(threads);
      Scanner scanner;
      scanner.source = source.get();
      for (int i = 0; i < 40; ++i) NextToken(scanner);
      const int taken = 8 - threads.spare;
      EXPECT_EQ(taken, kind == 2 ? 6 : c.helpers) << "source " << kind;
      while (NextToken(scanner) != kTokenEnd) {
      }
    }
    for (const int kind : {0, 1}) {
      LexThreads threads{8};
      const std::unique_ptr<Source> source =
          kind == 0 ? std::make_unique<Source>("s", text, kChunk)
                    : std::make_unique<Source>("s", OpenFileStream(path), kChunk);
      source->LendThreads(threads);
      EXPECT_EQ(ReadAll(*source), expected) << "source " << kind;
    }
  }
}

TEST(Source, ScriptShorterThanAChunkTakesNoThreads) {
  for (const std::vector<std::size_t>& pieces :
       std::vector<std::vector<std::size_t>>{{1 << 20}, {5, 1}}) {
    LexThreads threads{4};
    Source source("s", std::make_unique<PieceStream>(kScript, pieces), Source::kChunkSize);
    source.LendThreads(threads);
    Source whole("s", kScript);
    EXPECT_EQ(ReadAll(source), ReadAll(whole));
    EXPECT_EQ(threads.spare, 4) << "first piece " << pieces[0];
  }
}

// Reads the script's patch blocks, taking each at once where the source found it whole; returns
// the last vector of each block and the line after it, and counts the blocks taken.
std::vector<std::pair<Vector, int>> ReadPatchBlocks(Source& source, int& taken) {
  Scanner scanner;
  scanner.source = &source;
  std::vector<std::pair<Vector, int>> blocks;
  taken = 0;
  while (NextToken(scanner) == kTokenPatch) {
    if (const VectorBlock* block = LexedVectorBlock(scanner)) {
      TakeVectorBlock(scanner, *block);
      ++taken;
    } else {
      ExpectOpenBrace(scanner);
      while (NextToken(scanner) != kTokenCloseBrace) ReadVector(scanner);
    }
    EXPECT_EQ(scanner.token_code, kTokenCloseBrace);
    EXPECT_EQ(scanner.last_decimal, scanner.last_vector.z);
    blocks.emplace_back(scanner.last_vector, scanner.line);
  }
  return blocks;
}

TEST(Source, VectorBlocksAreFoundOnceHelpersLexAhead) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += "patch { vertex <1 2 " + std::to_string(i) + ">\n normal <0 0 " + std::to_string(-i) +
            "> }\n";
  }
  int taken = 0;
  Source alone("s", text, 256);
  const auto expected = ReadPatchBlocks(alone, taken);
  ASSERT_EQ(expected.size(), 300u);
  EXPECT_EQ(taken, 0);
  LexThreads threads{2};
  Source helped("s", text, 256);
  helped.LendThreads(threads);
  EXPECT_EQ(ReadPatchBlocks(helped, taken), expected);
  // Blocks that cross a chunk's end, and those of the first chunk, are read token by token.
  EXPECT_GT(taken, 200);
  EXPECT_LT(taken, 300);
}

TEST(Source, FileLargerThanAChunkReadsLikeTheWholeText) {
  // Tokens of every length cross the seams of the file's chunks somewhere.
  std::string text;
  for (int i = 0; text.size() < 600000; ++i) {
    text += std::string(1 + i % 200, 'a' + i % 26) + " " + std::to_string(i * 0.37) + "\n";
  }
  TempDir dir;
  const std::string path = dir.Write("big.vtr", text);
  FileSources files;
  Source whole("big.vtr", text);
  const Outcome expected = ReadAll(whole);
  for (const int lent : {0, 4}) {
    LexThreads threads{lent};
    const std::unique_ptr<Source> streamed = files.Open(path, "big.vtr");
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(streamed->name(), "big.vtr");
    streamed->LendThreads(threads);
    EXPECT_EQ(ReadAll(*streamed), expected) << lent << " threads";
  }
  EXPECT_EQ(files.Open(dir.path(), "dir"), nullptr);
  EXPECT_EQ(files.Open(dir.path() + "/missing.vtr", "missing.vtr"), nullptr);
}

// Reads like ReadAll, but has the source lex alone, as it does when memory runs short, once
// after_tokens tokens have been read; whether it had anything to give back goes to gave.
Outcome ReadAllLexingAloneAfter(Source& source, std::size_t after_tokens, bool& gave) {
  Scanner scanner;
  scanner.source = &source;
  scanner.number_mode = kNumberModeDecimal;
  Outcome outcome;
  gave = false;
  while (NextToken(scanner) != kTokenEnd) {
    outcome.reads.push_back({scanner.token_code, std::string(scanner.token_text), scanner.line});
    if (outcome.reads.size() == after_tokens) gave = source.LexAlone();
  }
  outcome.ending = "end at line " + std::to_string(scanner.line);
  return outcome;
}

// Hands out the text like PieceStream, but its one failing read finds no memory, as a helper's
// allocation may fail while it reads ahead.
class ShortOfMemoryStream final : public TextStream {
 public:
  ShortOfMemoryStream(std::string text, std::size_t piece, int failing_read)
      : pieces_(std::move(text), {piece}), failing_read_(failing_read) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (++reads_ == failing_read_) throw std::bad_alloc();
    return pieces_.Read(buffer, capacity);
  }

 private:
  PieceStream pieces_;
  int failing_read_;
  int reads_ = 0;
};

std::string SpheresScript(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "sphere { center <" + std::to_string(i) + " 0 1> radius " + std::to_string(i * 0.5) +
            " } ; " + std::string(i % 7, 'c') + "\n[ comment\n]\n";
  }
  return text;
}

// Whenever the helpers give their memory back, the parser lexes on alone from where it is:
// the same tokens on the same lines, from a text held whole, a file (read again from there)
// and a stream that cannot go back (its chunks read ahead are lexed as they come).
TEST(Source, LexingAloneAnywhereReadsTheSameTokens) {
  // Longer than two of the file's chunks.
  const std::string text = SpheresScript(2000);
  ASSERT_GT(text.size(), 2 * Source::kChunkSize);
  Source whole("s", text);
  const Outcome expected = ReadAll(whole);
  const std::size_t last = expected.reads.size() - 3;
  TempDir dir;
  const std::string path = dir.Write("s.vtr", text);
  FileSources files;
  const std::size_t chunk_size = 300;
  for (const std::size_t after :
       {std::size_t{1}, std::size_t{200}, std::size_t{201}, std::size_t{15000}, last}) {
    for (const int kind : {0, 1, 2}) {
      SCOPED_TRACE("lexing alone after " + std::to_string(after) + " tokens, source " +
                   std::to_string(kind));
      LexThreads threads{6};
      std::unique_ptr<Source> source;
      if (kind == 0) source = std::make_unique<Source>("s", text, chunk_size);
      if (kind == 1) source = files.Open(path, "s");
      if (kind == 2) {
        source = std::make_unique<Source>(
            "s", std::make_unique<PieceStream>(text, std::vector<std::size_t>{7, 300}), chunk_size);
      }
      ASSERT_NE(source, nullptr);
      source->LendThreads(threads);
      bool gave = false;
      EXPECT_EQ(ReadAllLexingAloneAfter(*source, after, gave), expected);
      // Near the end, every source has been lexing ahead; in the first chunk, none has yet, and
      // then none starts.
      if (after == last) {
        EXPECT_TRUE(gave);
      }
      if (after == 1) {
        EXPECT_FALSE(gave);
        EXPECT_EQ(threads.spare, 6);
      }
      EXPECT_FALSE(source->LexAlone()) << "nothing is left to give back";
      EXPECT_TRUE(threads.short_of_memory);
    }
  }
}

// A helper's allocation that fails while reading ahead makes the parser stop the helpers and
// read the chunk again itself, from the text read so far. (A read of the first chunk, before
// any helper starts, fails the load as on one thread.)
TEST(Source, MemoryShortWhileReadingAheadFallsBackToOneThread) {
  const std::string text = SpheresScript(300);
  Source whole("s", text);
  const Outcome expected = ReadAll(whole);
  for (const int later_read : {1, 2, 4, 20}) {
    for (const std::size_t piece : {std::size_t{100}, std::size_t{256}}) {
      const int failing_read = later_read + (piece == 100 ? 3 : 1);  // the first chunk's reads
      SCOPED_TRACE("read " + std::to_string(failing_read) + " fails, pieces of " +
                   std::to_string(piece));
      LexThreads threads{3};
      Source source("s", std::make_unique<ShortOfMemoryStream>(text, piece, failing_read), 256);
      source.LendThreads(threads);
      EXPECT_EQ(ReadAll(source), expected);
      EXPECT_TRUE(threads.short_of_memory);
    }
  }
}

TEST(Source, ProvidersWithoutStreamingOpenTheLoadedText) {
  MemorySources files;
  files.Add("a.vtr", "sphere");
  const std::unique_ptr<Source> source = files.Open("a.vtr", "shown");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->name(), "shown");
  EXPECT_EQ(ReadAll(*source), (Outcome{{{kTokenSphere, "sphere", 1}}, "end at line 1"}));
  EXPECT_EQ(files.Open("b.vtr", "b.vtr"), nullptr);
}

TEST(Source, ReadFailureComesAfterTheTokensReadWhole) {
  for (const int lent : {0, 2}) {
    LexThreads threads{lent};
    // "spher" was cut by the failure and never read whole.
    Source source("s", std::make_unique<FailingStream>("camera {\n\n spher"), 4);
    source.LendThreads(threads);
    EXPECT_EQ(ReadAll(source), (Outcome{{{kTokenCamera, "camera", 1}, {kTokenOpenBrace, "", 1}},
                                        "read failed at line 3"}));
  }
}

// Opens every script as a stream that fails after its first piece.
class FailingSources final : public SourceProvider {
 public:
  bool Load(const std::string&, std::string&) override { return false; }
  std::unique_ptr<Source> Open(const std::string&, const std::string& name) override {
    return std::make_unique<Source>(name, std::make_unique<FailingStream>("camera {"));
  }
};

TEST(Source, ReadFailureEndsTheLoadAsAnUnreadableScript) {
  Scene scene;
  Console console = Console::Capturing();
  FailingSources files;
  ParseContext context(scene, console, files);
  testing::ExpectScriptError([&] { LoadScene(context, "s.vtr"); },
                             "\n Scene file: s.vtr could no be opened\n", 1);
  EXPECT_EQ(console.output(), "\n Parsing s.vtr");
}

}  // namespace
}  // namespace veltra
