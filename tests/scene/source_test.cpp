#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scanner.h"
#include "scene/source.h"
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

class FailingStream final : public TextStream {
 public:
  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (done_) throw SourceReadError();
    done_ = true;
    const std::string text = "camera {";
    const std::size_t size = std::min(capacity, text.size());
    text.copy(buffer, size);
    return size;
  }

 private:
  bool done_ = false;
};

struct Read {
  int code;
  std::string text;
  int line;
  bool operator==(const Read&) const = default;
};

std::vector<Read> ReadAll(Source& source) {
  Scanner scanner;
  scanner.source = &source;
  scanner.number_mode = kNumberModeDecimal;
  std::vector<Read> reads;
  while (NextToken(scanner) != kTokenEnd) reads.push_back({scanner.token_code, scanner.token_text, scanner.line});
  return reads;
}

const std::string kScript =
    "camera { position <1.5 -2 3e2> } ; a comment\n[ block\n comment ] sphere{radius 0.25}\n"
    "include \"dir\\\\x.vtr\" 12-3 word.with:dots #name\n";

TEST(Source, StreamedInAnyPiecesReadsLikeTheWholeText) {
  Source whole("s", kScript);
  const std::vector<Read> expected = ReadAll(whole);
  ASSERT_GT(expected.size(), 20u);
  for (const std::vector<std::size_t>& sizes :
       std::vector<std::vector<std::size_t>>{{1}, {2}, {3, 1}, {7, 2, 5}, {1 << 20}}) {
    Source streamed("s", std::make_unique<PieceStream>(kScript, sizes));
    EXPECT_EQ(ReadAll(streamed), expected) << "first piece size " << sizes[0];
  }
}

TEST(Source, UngetCrossesThePieceSeamAndTheEnd) {
  Source source("s", std::make_unique<PieceStream>("ab", std::vector<std::size_t>{1}));
  EXPECT_EQ(source.Get(), 'a');
  EXPECT_EQ(source.Get(), 'b');  // from the second piece
  source.Unget();
  EXPECT_EQ(source.Get(), 'b');
  EXPECT_EQ(source.Get(), kEndOfSource);
  EXPECT_EQ(source.Get(), kEndOfSource);
  source.Unget();
  EXPECT_EQ(source.Get(), kEndOfSource);  // each read beyond the end is stepped back alone
  source.Unget();
  source.Unget();
  source.Unget();
  EXPECT_EQ(source.Get(), 'b');
}

TEST(Source, FileLargerThanTheBufferReadsLikeTheWholeText) {
  // Tokens of every length cross the seams of the file's blocks somewhere.
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) {
    text += std::string(1 + i % 200, 'a' + i % 26) + " " + std::to_string(i * 0.37) + "\n";
  }
  TempDir dir;
  const std::string path = dir.Write("big.vtr", text);
  FileSources files;
  const std::unique_ptr<Source> streamed = files.Open(path, "big.vtr");
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(streamed->name(), "big.vtr");
  Source whole("big.vtr", text);
  EXPECT_EQ(ReadAll(*streamed), ReadAll(whole));
  EXPECT_EQ(files.Open(dir.path(), "dir"), nullptr);
  EXPECT_EQ(files.Open(dir.path() + "/missing.vtr", "missing.vtr"), nullptr);
}

TEST(Source, ProvidersWithoutStreamingOpenTheLoadedText) {
  MemorySources files;
  files.Add("a.vtr", "sphere");
  const std::unique_ptr<Source> source = files.Open("a.vtr", "shown");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->name(), "shown");
  EXPECT_EQ(ReadAll(*source), (std::vector<Read>{{kTokenSphere, "sphere", 1}}));
  EXPECT_EQ(files.Open("b.vtr", "b.vtr"), nullptr);
}

TEST(Source, ReadFailureAfterTheStartPropagates) {
  Source source("s", std::make_unique<FailingStream>());
  Scanner scanner;
  scanner.source = &source;
  EXPECT_EQ(NextToken(scanner), kTokenCamera);
  EXPECT_EQ(NextToken(scanner), kTokenOpenBrace);
  EXPECT_THROW(NextToken(scanner), SourceReadError);
}

// Opens every script as a stream that fails after its first piece.
class FailingSources final : public SourceProvider {
 public:
  bool Load(const std::string&, std::string&) override { return false; }
  std::unique_ptr<Source> Open(const std::string&, const std::string& name) override {
    return std::make_unique<Source>(name, std::make_unique<FailingStream>());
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
