// The scripts of a scene, sent from the process that reads them to processes that cannot, while
// it reads them: the first tells of every file its load opens and passes each piece of text on
// as it is read; the others load from those pieces alone, waiting for each as they need it, so
// that every process loads at once and no file system need be shared.
//
// What is told travels as events: a file opened by a path (and its number), a piece of its text,
// its end, and the answer for a path that cannot be read or was only asked about. Events travel
// in batches; the last batch also says whether the first process loaded the scene.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_transport.h"
#include "scene/source.h"

namespace veltra {

using FileEvent = std::vector<std::uint8_t>;

// Where the events of a load go, in the order they happen. Safe to call from several threads.
class FileEventSink {
 public:
  virtual ~FileEventSink() = default;
  virtual void Add(FileEvent event) = 0;
};

// What a batch says of the batches after it.
enum class BatchEnd : std::uint8_t {
  kMore = 0,      // more follow
  kLoaded = 1,    // the last: the scene loaded
  kNotLoaded = 2  // the last: it did not
};

// A batch: its end, then the events.
std::vector<std::uint8_t> BatchOf(BatchEnd end, const std::vector<FileEvent>& events);

// Reads from the file system as FileSources does, and tells the sink of every file it opens and
// every byte it reads, as it reads it. A path is sent once: opened again, it is read from the
// file system and the earlier text stands for it.
class StreamingSources final : public SourceProvider {
 public:
  explicit StreamingSources(FileEventSink& sink) : sink_(sink) {}

  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;
  std::unique_ptr<TextStream> Reread(const std::string& path) override;
  bool Exists(const std::string& path) override;
  std::string IdentityOf(const std::string& path) override;

 private:
  // Tells of the path as opened, its text of about size bytes, and returns its number.
  std::uint64_t Announce(const std::string& path, std::uint64_t size);
  void AnswerMissing(const std::string& path);

  FileSources files_;
  FileEventSink& sink_;
  std::set<std::string> told_;  // paths told of as opened or missing
  std::uint64_t next_file_ = 0;
};

// Scripts from the batches of StreamingSources' events, handed out as they arrive: a read of text
// not yet come waits for it, or for the last batch. Batches are taken on one thread while the
// load reads on others.
class ReplayedSources final : public SourceProvider {
 public:
  // Takes a batch; false once it is the last one. A damaged batch spoils the files that are not
  // complete: their reads fail, as do opens of paths not told of yet.
  bool Take(const std::vector<std::uint8_t>& batch);
  // No more batches will come (the transport failed): every wait ends.
  void Abandon();
  // Frees the files' texts once the load is done; batches still to come are read for their
  // end only.
  void DropTexts();
  // Waits for the last batch: false when it said the first process could not load the scene;
  // true otherwise, also when no last batch will come.
  bool AwaitVerdict();

  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;
  bool Exists(const std::string& path) override;

  // A file's text so far and whether it is complete; read under the lock.
  struct File {
    bool exists = true;
    bool opened = false;  // its text comes
    bool complete = false;
    std::string text;
  };

 private:
  friend class ReplayedStream;
  bool TakeEvents(const std::vector<std::uint8_t>& batch, std::size_t position);
  // The file of path once it is told of (opened, or answered for when answer_will_do), or null
  // when none will be; the lock is held.
  std::shared_ptr<File> AwaitFile(std::unique_lock<std::mutex>& lock, const std::string& path,
                                  bool answer_will_do);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<File>> by_path_;
  std::map<std::uint64_t, std::shared_ptr<File>> by_number_;
  bool ended_ = false;    // no more batches
  bool damaged_ = false;  // a batch came damaged, or the transport failed
  bool loaded_ = false;   // the last batch said so
  bool dropped_ = false;  // the texts are freed
};

// Rank 0's side of the files: broadcasts the events of its load in batches, on a thread of its
// own, as they come, so that its load never waits for the other ranks.
class SceneSender final : public FileEventSink {
 public:
  // A batch takes the events queued until they reach this size.
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

  explicit SceneSender(MessageTransport& transport);
  ~SceneSender() override;
  SceneSender(const SceneSender&) = delete;
  SceneSender& operator=(const SceneSender&) = delete;

  void Add(FileEvent event) override;
  // Sends the last batch, saying whether the scene loaded, and waits for every batch to go;
  // false when one could not be sent. Only the first call sends.
  bool Finish(bool loaded);

  std::size_t bytes_sent() const { return bytes_sent_; }
  // From the first event to the last batch sent, and of that the time Finish waited.
  double seconds() const { return seconds_; }
  double wait_seconds() const { return wait_seconds_; }

 private:
  void Loop();

  using Clock = std::chrono::steady_clock;
  MessageTransport& transport_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FileEvent> queued_;
  bool finishing_ = false;
  bool loaded_ = false;
  bool finished_ = false;
  bool failed_ = false;
  Clock::time_point first_event_{};
  bool any_event_ = false;
  std::size_t bytes_sent_ = 0;
  double seconds_ = 0.0;
  double wait_seconds_ = 0.0;
  std::thread thread_;
};

// Receives the batches rank 0's SceneSender broadcasts into files, on a thread of its own, until
// the last one.
class SceneReceiver {
 public:
  SceneReceiver(MessageTransport& transport, ReplayedSources& files);
  ~SceneReceiver();
  SceneReceiver(const SceneReceiver&) = delete;
  SceneReceiver& operator=(const SceneReceiver&) = delete;

 private:
  std::thread thread_;
};

}  // namespace veltra
