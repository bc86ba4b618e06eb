// The scripts of a scene passed from the process that reads them to one that replays them, piece
// by piece as they are read: the same text, the same answers for paths, reads that wait for the
// text still to come, and damaged batches refused without a wait that never ends.
#include "app/shared_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace veltra {
namespace {

using testing::TempDir;

// Keeps the events of a load, in order.
class KeptEvents final : public FileEventSink {
 public:
  void Add(FileEvent event) override {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<FileEvent> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<FileEvent> events_;
};

std::string ReadWhole(TextStream& stream) {
  std::string text;
  char buffer[1000];
  std::size_t got = 0;
  while ((got = stream.Read(buffer, sizeof buffer)) > 0) text.append(buffer, got);
  return text;
}

// Every token of the source, with its text.
std::vector<std::string> TokensOf(Source& source) {
  std::vector<std::string> tokens;
  for (const LexedToken* token = &source.Next(); token->code >= 0; token = &source.Next()) {
    tokens.emplace_back(source.TextOf(*token));
  }
  return tokens;
}

struct ScriptFiles {
  TempDir dir;
  std::string main_path = dir.Write("main.vtr", "include \"part.inc\"\n");
  // Longer than a chunk, so that it is read in pieces.
  std::string part_path =
      dir.Write("part.inc", "plane {}\n" + std::string(100000, ' ') + "sphere { radius 2 }");
  std::string missing_path = dir.path() + "/missing.inc";
};

TEST(SharedFiles, ReplayedScriptsGiveBackWhatWasRead) {
  const ScriptFiles files;
  KeptEvents events;
  StreamingSources streaming(events);
  std::string text;
  ASSERT_TRUE(streaming.Load(files.main_path, text));
  std::vector<std::string> tokens;
  // Streamed, as the loader reads a file, and read twice.
  for (int i = 0; i < 2; ++i) {
    const std::unique_ptr<Source> source = streaming.Open(files.part_path, "part.inc");
    ASSERT_NE(source, nullptr);
    tokens = TokensOf(*source);
  }
  EXPECT_EQ(streaming.Open(files.missing_path, "missing.inc"), nullptr);
  EXPECT_TRUE(streaming.Exists(files.dir.path() + "/part.inc"));
  EXPECT_FALSE(streaming.Exists(files.dir.path() + "/nowhere.inc"));

  // One event to a batch, as a busy sender might send them.
  ReplayedSources replayed;
  for (const FileEvent& event : events.events()) {
    EXPECT_TRUE(replayed.Take(BatchOf(BatchEnd::kMore, {event})));
  }
  EXPECT_FALSE(replayed.Take(BatchOf(BatchEnd::kLoaded, {})));
  EXPECT_TRUE(replayed.AwaitVerdict());
  ASSERT_TRUE(replayed.Load(files.part_path, text));
  EXPECT_EQ(text, files.dir.Read("part.inc"));
  ASSERT_TRUE(replayed.Load(files.main_path, text));
  EXPECT_EQ(text, files.dir.Read("main.vtr"));
  const std::unique_ptr<Source> source = replayed.Open(files.part_path, "part.inc");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(TokensOf(*source), tokens);
  EXPECT_NE(std::find(tokens.begin(), tokens.end(), "radius"), tokens.end());
  std::unique_ptr<TextStream> again = replayed.Reread(files.main_path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ReadWhole(*again), files.dir.Read("main.vtr"));
  EXPECT_TRUE(replayed.Exists(files.dir.path() + "/part.inc"));
  EXPECT_TRUE(replayed.Exists(files.part_path));
  EXPECT_FALSE(replayed.Exists(files.dir.path() + "/nowhere.inc"));
  EXPECT_FALSE(replayed.Exists(files.missing_path));
  EXPECT_FALSE(replayed.Load(files.missing_path, text));
  EXPECT_EQ(replayed.Open(files.missing_path, "missing.inc"), nullptr);
  // Never told of: nothing to wait for after the last batch.
  EXPECT_EQ(replayed.Open(files.dir.path() + "/other.inc", "other.inc"), nullptr);
}

// A replayed read waits for its text while the batches come; an open of a path never told of
// ends with the last batch.
TEST(SharedFiles, ReplayedReadsWaitForTheTextStillToCome) {
  const ScriptFiles files;
  KeptEvents events;
  StreamingSources streaming(events);
  {
    const std::unique_ptr<Source> source = streaming.Open(files.part_path, "part.inc");
    ASSERT_NE(source, nullptr);
    TokensOf(*source);
  }
  const std::vector<FileEvent> kept = events.events();
  ASSERT_GE(kept.size(), 4u);  // opened, two pieces or more, end

  ReplayedSources replayed;
  std::atomic<bool> read{false};
  std::atomic<bool> other_answered{false};
  std::string text;
  std::thread reader([&] {
    const bool loaded = replayed.Load(files.part_path, text);
    read = true;
    EXPECT_TRUE(loaded);
  });
  std::thread other([&] {
    EXPECT_EQ(replayed.Open(files.missing_path, "missing.inc"), nullptr);
    other_answered = true;
  });
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    replayed.Take(BatchOf(BatchEnd::kMore, {kept[i]}));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(read.load()) << "read before the file's end came";
  replayed.Take(BatchOf(BatchEnd::kMore, {kept.back()}));
  reader.join();
  EXPECT_EQ(text, files.dir.Read("part.inc"));
  EXPECT_FALSE(other_answered.load()) << "answered before the last batch";
  replayed.Take(BatchOf(BatchEnd::kNotLoaded, {}));
  other.join();
  EXPECT_FALSE(replayed.AwaitVerdict());
}

// Every batch cut short, and events that make no sense: the file never reads as complete, and
// nothing waits past the last batch.
TEST(SharedFiles, DamagedBatchesAreRefused) {
  const ScriptFiles files;
  KeptEvents events;
  StreamingSources streaming(events);
  std::string text;
  ASSERT_TRUE(streaming.Load(files.main_path, text));
  const std::vector<std::uint8_t> whole = BatchOf(BatchEnd::kLoaded, events.events());
  for (std::size_t cut = 0; cut < whole.size(); cut += cut < 64 ? 1 : 997) {
    ReplayedSources replayed;
    replayed.Take({whole.begin(), whole.begin() + static_cast<long>(cut)});
    EXPECT_FALSE(replayed.Load(files.main_path, text)) << "cut at " << cut;
  }
  ReplayedSources replayed;
  EXPECT_FALSE(replayed.Take(whole));
  ASSERT_TRUE(replayed.Load(files.main_path, text));
  EXPECT_EQ(text, files.dir.Read("main.vtr"));

  const std::vector<std::vector<std::uint8_t>> nonsense = {
      {9},                                                     // no such end
      {0, 42},                                                 // no such event
      {0, 2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // text of a file never opened
      {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // huge path
      {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a'},  // opened, without its size
  };
  for (const std::vector<std::uint8_t>& batch : nonsense) {
    ReplayedSources damaged;
    damaged.Take(batch);
    EXPECT_FALSE(damaged.Load(files.main_path, text));
    EXPECT_FALSE(damaged.Exists(files.main_path));
  }
}

// The sender's batches, through a transport that keeps rank 0's broadcasts, replay the files.
class KeptBroadcasts final : public MessageTransport {
 public:
  int rank() const override { return 0; }
  int size() const override { return 2; }
  int local_size() const override { return 2; }
  bool Send(int, int, const void*, std::size_t) override { return false; }
  bool Receive(TransportMessage&) override { return false; }
  bool Broadcast(std::vector<std::uint8_t>& bytes) override {
    batches.push_back(bytes);
    return true;
  }
  void Finish() override {}

  std::vector<std::vector<std::uint8_t>> batches;
};

TEST(SharedFiles, TheSenderBroadcastsEveryEventThenTheVerdict) {
  const ScriptFiles files;
  KeptBroadcasts transport;
  std::string text;
  {
    SceneSender sender(transport);
    StreamingSources streaming(sender);
    ASSERT_TRUE(streaming.Load(files.part_path, text));
    EXPECT_TRUE(sender.Finish(true));
    EXPECT_TRUE(sender.Finish(false));  // only the first sends
    std::size_t bytes = 0;
    for (const auto& batch : transport.batches) bytes += batch.size();
    EXPECT_EQ(sender.bytes_sent(), bytes);
  }
  ReplayedSources replayed;
  for (std::size_t i = 0; i < transport.batches.size(); ++i) {
    EXPECT_EQ(replayed.Take(transport.batches[i]), i + 1 < transport.batches.size());
  }
  EXPECT_TRUE(replayed.AwaitVerdict());
  ASSERT_TRUE(replayed.Load(files.part_path, text));
  EXPECT_EQ(text, files.dir.Read("part.inc"));
}

// Once the load is done the texts go; the batches after it still end the stream and give the
// verdict.
TEST(SharedFiles, DroppedTextsLeaveTheBatchesToEnd) {
  const ScriptFiles files;
  KeptEvents events;
  StreamingSources streaming(events);
  std::string text;
  ASSERT_TRUE(streaming.Load(files.main_path, text));
  ASSERT_TRUE(streaming.Load(files.part_path, text));
  const std::vector<FileEvent> kept = events.events();
  ReplayedSources replayed;
  EXPECT_TRUE(replayed.Take(BatchOf(BatchEnd::kMore, {kept.begin(), kept.begin() + 3})));
  ASSERT_TRUE(replayed.Load(files.main_path, text));
  replayed.DropTexts();
  EXPECT_TRUE(replayed.Take(BatchOf(BatchEnd::kMore, {kept.begin() + 3, kept.end()})));
  EXPECT_FALSE(replayed.Take(BatchOf(BatchEnd::kLoaded, {})));
  EXPECT_TRUE(replayed.AwaitVerdict());
  EXPECT_FALSE(replayed.Load(files.main_path, text));
  EXPECT_FALSE(replayed.Load(files.part_path, text));
}

// A transport whose first broadcast waits until the test lets it go, so that events pile up.
class HeldBroadcasts final : public MessageTransport {
 public:
  int rank() const override { return 0; }
  int size() const override { return 2; }
  int local_size() const override { return 2; }
  bool Send(int, int, const void*, std::size_t) override { return false; }
  bool Receive(TransportMessage&) override { return false; }
  bool Broadcast(std::vector<std::uint8_t>& bytes) override {
    std::unique_lock lock(mutex_);
    batches_.push_back(bytes);
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return true;
  }
  void Finish() override {}

  void AwaitFirst() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !batches_.empty(); });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::vector<std::uint8_t>> batches() {
    const std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::vector<std::vector<std::uint8_t>> batches_;
};

// A file read while the first batch is on its way goes in batches of about kBatchBytes, not in
// one, so that the other ranks can load it piece by piece.
TEST(SharedFiles, PiledUpEventsGoInBatchesOfBoundedSize) {
  TempDir dir;
  std::string script;
  while (script.size() < 5 * SceneSender::kBatchBytes) script += "sphere { radius 1 }\n";
  const std::string path = dir.Write("big.vtr", script);
  HeldBroadcasts transport;
  {
    SceneSender sender(transport);
    StreamingSources streaming(sender);
    const std::unique_ptr<Source> source = streaming.Open(path, "big.vtr");
    ASSERT_NE(source, nullptr);
    transport.AwaitFirst();
    TokensOf(*source);
    transport.Release();
    EXPECT_TRUE(sender.Finish(true));
  }
  const std::vector<std::vector<std::uint8_t>> batches = transport.batches();
  EXPECT_GE(batches.size(), 6u);
  ReplayedSources replayed;
  for (const std::vector<std::uint8_t>& batch : batches) {
    // A piece of text is at most a chunk: a batch passes the size by less than that.
    EXPECT_LT(batch.size(), SceneSender::kBatchBytes + 2 * Source::kChunkSize);
    replayed.Take(batch);
  }
  std::string text;
  ASSERT_TRUE(replayed.Load(path, text));
  EXPECT_EQ(text, script);
}

}  // namespace
}  // namespace veltra
