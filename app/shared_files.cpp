/*
 * Lets one process read a scene's files while others load the same bytes without opening them.
 * StreamingSources answers the local loader from disk and tells a sink of each opening, piece of
 * text, end and existence answer as an event. SceneSender queues events and broadcasts them in
 * batches from its own thread. On the other side SceneReceiver's thread passes the batches to
 * ReplayedSources, which rebuilds the texts under one mutex while its loader waits for the answer
 * it needs. The first byte of a batch says whether more follow; the last one carries the verdict
 * on the load and ends both threads' loops.
 */
#include "app/shared_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace veltra {
namespace {

enum EventKind : std::uint8_t {
  kOpened = 1,   // the file's number, its path, its size as far as known: its text follows
  kText = 2,     // the file's number, a piece of its text
  kEnd = 3,      // the file's number: its text is all there
  kMissing = 4,  // a path that cannot be read
  kAsked = 5,    // a path that exists, asked about only so far
};

// Low byte first, whatever the machine's own order: 258 goes out as 2, 1 and six zeros.
// EventReader::Number undoes it.
void AppendNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The length goes first, so the text may hold any byte, zeros included, and needs no terminator.
void AppendText(std::vector<std::uint8_t>& out, const char* text, std::size_t size) {
  AppendNumber(out, size);
  out.insert(out.end(), text, text + size);
}

FileEvent EventOf(EventKind kind, std::uint64_t number) {
  FileEvent event{kind};
  AppendNumber(event, number);
  return event;
}

FileEvent PathEvent(EventKind kind, const std::string& path) {
  FileEvent event{kind};
  AppendText(event, path.data(), path.size());
  return event;
}

FileEvent TextEvent(std::uint64_t number, const char* text, std::size_t size) {
  FileEvent event;
  // One byte of kind, eight of file number and eight of length come before the text: 100 bytes of
  // text make an event of 117.
  event.reserve(1 + 16 + size);
  event.push_back(kText);
  AppendNumber(event, number);
  AppendText(event, text, size);
  return event;
}

// The most text made room for before it comes.
constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 32;

// Reads what the Append functions wrote, refusing to run past the end.
class EventReader {
 public:
  EventReader(const std::vector<std::uint8_t>& bytes, std::size_t position)
      : bytes_(bytes), position_(position) {}

  bool Byte(std::uint8_t& value) {
    if (position_ >= bytes_.size()) return false;
    value = bytes_[position_++];
    return true;
  }
  bool Number(std::uint64_t& value) {
    // The subtraction cannot wrap, since position_ starts within the batch and no method moves it
    // past the end.
    if (bytes_.size() - position_ < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes_[position_++]} << (8 * i);
    return true;
  }
  // The text's bytes stay in the batch: first and size.
  bool Text(const char*& first, std::size_t& size) {
    std::uint64_t length = 0;
    // Compared with what is left rather than added to position_, as a damaged, huge length could
    // wrap the sum round and pass.
    if (!Number(length) || length > bytes_.size() - position_) return false;
    first = reinterpret_cast<const char*>(bytes_.data() + position_);
    size = static_cast<std::size_t>(length);
    position_ += size;
    return true;
  }
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_;
};

// Passes a file's bytes on as they are read, and tells the sink of each piece and of the end.
class SendingStream final : public TextStream {
 public:
  SendingStream(std::unique_ptr<TextStream> file, FileEventSink& sink, std::uint64_t number)
      : file_(std::move(file)), sink_(sink), number_(number) {}

  // The first read that gives nothing counts as the end of the file and is told once. A reader
  // that stops earlier sends no kEnd, and the file stays incomplete for the other side.
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t got = file_->Read(buffer, capacity);
    if (got > 0) {
      sink_.Add(TextEvent(number_, buffer, got));
    } else if (!ended_) {
      ended_ = true;
      sink_.Add(EventOf(kEnd, number_));
    }
    return got;
  }

 private:
  std::unique_ptr<TextStream> file_;
  FileEventSink& sink_;
  const std::uint64_t number_;
  bool ended_ = false;
};

}  // namespace

// The verdict byte, then the events back to back with no separators: each event's kind and lengths
// say where the next begins. Without events the batch is that single byte.
std::vector<std::uint8_t> BatchOf(BatchEnd end, const std::vector<FileEvent>& events) {
  std::size_t size = 1;
  for (const FileEvent& event : events) size += event.size();
  std::vector<std::uint8_t> batch;
  batch.reserve(size);
  batch.push_back(static_cast<std::uint8_t>(end));
  for (const FileEvent& event : events) batch.insert(batch.end(), event.begin(), event.end());
  return batch;
}

// ---- The reading side -----------------------------------------------------------------------

std::uint64_t StreamingSources::Announce(const std::string& path, std::uint64_t size) {
  // From here on the path counts as told: later calls for it are answered from disk and send
  // nothing, as the other side keeps the text by path. Mere existence answers do not mark it, so a
  // file asked about first is still announced when opened.
  told_.insert(path);
  FileEvent event = EventOf(kOpened, next_file_);
  AppendText(event, path.data(), path.size());
  AppendNumber(event, size);
  sink_.Add(std::move(event));
  // The number ties later pieces to their file, so the texts of several open files may be
  // interleaved.
  return next_file_++;
}

void StreamingSources::AnswerMissing(const std::string& path) {
  if (told_.count(path) == 0) sink_.Add(PathEvent(kMissing, path));
}

bool StreamingSources::Load(const std::string& path, std::string& text) {
  if (!files_.Load(path, text)) {
    AnswerMissing(path);
    return false;
  }
  // A text loaded whole goes out as the same three kinds of event as a streamed one, so the
  // replaying side needs no second case.
  if (told_.count(path) == 0) {
    const std::uint64_t number = Announce(path, text.size());
    sink_.Add(TextEvent(number, text.data(), text.size()));
    sink_.Add(EventOf(kEnd, number));
  }
  return true;
}

std::unique_ptr<Source> StreamingSources::Open(const std::string& path, const std::string& name) {
  std::unique_ptr<TextStream> file = OpenFileStream(path);
  if (file == nullptr) {
    AnswerMissing(path);
    return nullptr;
  }
  if (told_.count(path) != 0) return std::make_unique<Source>(name, std::move(file));
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // An unknown size goes as 0. It only guides how much room is reserved; kEnd, not the size, marks
  // the text as complete.
  const std::uint64_t number = Announce(path, error ? 0 : size);
  return std::make_unique<Source>(name,
                                  std::make_unique<SendingStream>(std::move(file), sink_, number));
}

std::unique_ptr<TextStream> StreamingSources::Reread(const std::string& path) {
  return files_.Reread(path);
}

bool StreamingSources::Exists(const std::string& path) {
  const bool exists = files_.Exists(path);
  if (told_.count(path) == 0) sink_.Add(PathEvent(exists ? kAsked : kMissing, path));
  return exists;
}

std::string StreamingSources::IdentityOf(const std::string& path) {
  return files_.IdentityOf(path);
}

// ---- The replaying side ---------------------------------------------------------------------

// A file's text as it arrives, from its start.
class ReplayedStream final : public TextStream {
 public:
  ReplayedStream(ReplayedSources& files, std::shared_ptr<ReplayedSources::File> file)
      : files_(files), file_(std::move(file)) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    std::unique_lock lock(files_.mutex_);
    // Wakes for new text, for the end of the file, or when no more can come. The copy below is
    // made under the same lock, because an append by Take may move the string's bytes.
    files_.changed_.wait(lock, [this] {
      return file_->text.size() > position_ || file_->complete || files_.ended_ || files_.damaged_;
    });
    // Damage elsewhere in the stream does not spoil a file that came whole: it can still be read
    // to its end.
    if (files_.damaged_ && !file_->complete) throw SourceReadError();
    const std::size_t count = std::min(capacity, file_->text.size() - position_);
    // Returning 0 means the end of the file, so a text that was cut off must throw instead, or the
    // loader would take the part for the whole.
    if (count == 0 && !file_->complete) throw SourceReadError();
    std::memcpy(buffer, file_->text.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  ReplayedSources& files_;
  std::shared_ptr<ReplayedSources::File> file_;
  std::size_t position_ = 0;
};

bool ReplayedSources::Take(const std::vector<std::uint8_t>& batch) {
  const std::lock_guard lock(mutex_);
  if (batch.empty() || batch[0] > static_cast<std::uint8_t>(BatchEnd::kNotLoaded)) {
    // The first byte cannot be read as a verdict, so true asks for further batches: the one that
    // ends the stream may still come.
    damaged_ = true;
    changed_.notify_all();
    return true;
  }
  const auto end = static_cast<BatchEnd>(batch[0]);
  try {
    // After DropTexts the events are skipped, but the verdict byte below is still taken, so
    // AwaitVerdict gets its answer.
    if (!dropped_ && !TakeEvents(batch, 1)) damaged_ = true;
  } catch (const std::bad_alloc&) {
    damaged_ = true;  // no room for the text: this rank's load fails, and says so
  }
  if (end != BatchEnd::kMore) {
    ended_ = true;
    loaded_ = end == BatchEnd::kLoaded;
  }
  changed_.notify_all();
  return end == BatchEnd::kMore;
}

// False at the first event that is not whole or names a file not opened.
bool ReplayedSources::TakeEvents(const std::vector<std::uint8_t>& batch, std::size_t position) {
  EventReader reader(batch, position);
  while (!reader.AtEnd()) {
    std::uint8_t kind = 0;
    std::uint64_t number = 0;
    const char* text = nullptr;
    std::size_t size = 0;
    if (!reader.Byte(kind)) return false;
    switch (kind) {
      case kOpened: {
        std::uint64_t expected_size = 0;
        if (!reader.Number(number) || !reader.Text(text, size) || !reader.Number(expected_size)) {
          return false;
        }
        std::shared_ptr<File>& file = by_path_[std::string(text, size)];
        // An entry made by kAsked or kMissing gives way to a new File. AwaitFile looks the path up
        // afresh at each wake and so finds the new one.
        if (file == nullptr || !file->opened) file = std::make_shared<File>();
        file->exists = true;
        file->opened = true;
        // Room for the text at once, so that it is not copied again as it grows; the size is
        // only a hint (the file may change as it is read), and a size no memory can hold is
        // left to fail as the text comes.
        try {
          file->text.reserve(
              static_cast<std::size_t>(std::min<std::uint64_t>(expected_size, kMostReserved)));
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        by_number_[number] = file;
        break;
      }
      case kText:
      case kEnd: {
        if (!reader.Number(number)) return false;
        const auto found = by_number_.find(number);
        // Text for a number never opened, or after that file's kEnd, is damage: a reader may
        // already have taken the text as complete.
        if (found == by_number_.end() || found->second->complete) return false;
        if (kind == kEnd) {
          found->second->complete = true;
          break;
        }
        if (!reader.Text(text, size)) return false;
        found->second->text.append(text, size);
        break;
      }
      case kMissing:
      case kAsked: {
        if (!reader.Text(text, size)) return false;
        std::shared_ptr<File>& file = by_path_[std::string(text, size)];
        if (file == nullptr) file = std::make_shared<File>();
        // A bare answer cannot undo an opening. Before one, the latest answer holds: kMissing
        // after kAsked leaves exists false.
        if (!file->opened) file->exists = kind == kAsked;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

void ReplayedSources::Abandon() {
  const std::lock_guard lock(mutex_);
  // Both flags are needed: AwaitVerdict waits on ended_ alone, and damaged_ makes streams of
  // incomplete files throw.
  ended_ = true;
  damaged_ = true;
  loaded_ = true;  // not known to have failed
  changed_.notify_all();
}

// Meant for when loading here is over: a later Load, Open or Exists finds no entry and waits for
// the end of the stream. A stream still open keeps its File through its shared_ptr, but gets no
// further text.
void ReplayedSources::DropTexts() {
  const std::lock_guard lock(mutex_);
  dropped_ = true;
  by_path_.clear();
  by_number_.clear();
}

bool ReplayedSources::AwaitVerdict() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_; });
  return loaded_;
}

// The caller holds mutex_ through lock; the wait releases it so that Take can get in. With
// answer_will_do, kAsked is enough. Without it the wait goes on until the file is opened or
// reported missing. When the stream ends or is damaged first, the result may be null or a File not
// opened, so callers check both.
std::shared_ptr<ReplayedSources::File> ReplayedSources::AwaitFile(
    std::unique_lock<std::mutex>& lock, const std::string& path, bool answer_will_do) {
  std::shared_ptr<File> file;
  changed_.wait(lock, [&] {
    const auto found = by_path_.find(path);
    file = found == by_path_.end() ? nullptr : found->second;
    if (file != nullptr && (file->opened || !file->exists || answer_will_do)) return true;
    return ended_ || damaged_;
  });
  return file;
}

bool ReplayedSources::Load(const std::string& path, std::string& text) {
  std::unique_lock lock(mutex_);
  const std::shared_ptr<File> file = AwaitFile(lock, path, false);
  if (file == nullptr || !file->opened) return false;
  // The File is held by shared_ptr, so it outlives a DropTexts during this wait.
  changed_.wait(lock, [&] { return file->complete || ended_ || damaged_; });
  if (!file->complete) return false;
  text = file->text;
  return true;
}

std::unique_ptr<Source> ReplayedSources::Open(const std::string& path, const std::string& name) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<File> file = AwaitFile(lock, path, false);
  if (file == nullptr || !file->opened) return nullptr;
  // ReplayedStream::Read locks the same mutex, so the lock is given up before anything can read
  // from the stream.
  lock.unlock();
  return std::make_unique<Source>(name, std::make_unique<ReplayedStream>(*this, std::move(file)));
}

bool ReplayedSources::Exists(const std::string& path) {
  std::unique_lock lock(mutex_);
  const std::shared_ptr<File> file = AwaitFile(lock, path, true);
  return file != nullptr && file->exists;
}

// ---- Between the ranks ----------------------------------------------------------------------

SceneSender::SceneSender(MessageTransport& transport) : transport_(transport) {
  // Started in the body, when every member is already initialized, as Loop uses them at once.
  thread_ = std::thread([this] { Loop(); });
}

SceneSender::~SceneSender() {
  // If Finish was already called, this only waits and the earlier verdict stands. Otherwise the
  // receivers are told kNotLoaded, so that their loops end too.
  Finish(false);
  thread_.join();
}

void SceneSender::Add(FileEvent event) {
  const std::lock_guard lock(mutex_);
  if (!any_event_) {
    any_event_ = true;
    first_event_ = Clock::now();
  }
  // Events must be added before Finish: once the last batch is made up, nothing takes from the
  // queue.
  queued_.push_back(std::move(event));
  changed_.notify_one();
}

bool SceneSender::Finish(bool loaded) {
  std::unique_lock lock(mutex_);
  // A second call does not change the verdict; it waits for the same end and gives the same
  // result.
  if (finishing_) {
    changed_.wait(lock, [this] { return finished_; });
    return !failed_;
  }
  finishing_ = true;
  loaded_ = loaded;
  const Clock::time_point start = Clock::now();
  changed_.notify_all();
  changed_.wait(lock, [this] { return finished_; });
  wait_seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
  return !failed_;
}

// What was queued goes in the next batch, while one is on its way the next gathers; but no
// batch takes much more than kBatchBytes, as a batch is loaded only once it has all come: the
// other ranks keep loading close behind, and have little left to load after the last batch.
void SceneSender::Loop() {
  for (;;) {
    std::vector<FileEvent> events;
    BatchEnd end = BatchEnd::kMore;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queued_.empty() || finishing_; });
      std::size_t bytes = 0;
      // The limit is checked before an event is taken, so one larger than kBatchBytes still goes,
      // and a batch overshoots by less than its last event.
      while (!queued_.empty() && bytes < kBatchBytes) {
        bytes += queued_.front().size();
        events.push_back(std::move(queued_.front()));
        queued_.pop_front();
      }
      // The verdict goes only with the batch that empties the queue. If events remain, this batch
      // says kMore and the next round starts without waiting, as finishing_ is set.
      if (finishing_ && queued_.empty()) {
        end = loaded_ ? BatchEnd::kLoaded : BatchEnd::kNotLoaded;
      }
      // After a failed broadcast the queue is still emptied and its events discarded, so it does
      // not grow while the load goes on, and Finish still gets its answer.
      if (failed_) events.clear();
    }
    std::vector<std::uint8_t> batch = BatchOf(end, events);
    // The batch holds a copy of these bytes, so the events' memory is given back before the
    // broadcast, which may take long.
    std::vector<FileEvent>().swap(events);
    bool sent = true;
    {
      const std::lock_guard lock(mutex_);
      sent = !failed_;
    }
    // Sent without the lock, so that Add does not hold up the loader while a batch travels.
    if (sent) sent = transport_.Broadcast(batch);
    const std::lock_guard lock(mutex_);
    if (sent) bytes_sent_ += batch.size();
    if (!sent) failed_ = true;
    if (end != BatchEnd::kMore) {
      if (any_event_) {
        seconds_ = std::chrono::duration<double>(Clock::now() - first_event_).count();
      }
      finished_ = true;
      changed_.notify_all();
      return;
    }
  }
}

SceneReceiver::SceneReceiver(MessageTransport& transport, ReplayedSources& files) {
  // The thread uses both objects by reference, so they must outlive this receiver, whose
  // destructor joins it.
  thread_ = std::thread([&transport, &files] {
    for (;;) {
      std::vector<std::uint8_t> batch;
      if (!transport.Broadcast(batch)) {
        files.Abandon();
        return;
      }
      if (!files.Take(batch)) return;
    }
  });
}

SceneReceiver::~SceneReceiver() {
  // Blocks until the last batch has come or a broadcast fails; nothing here cuts the stream short.
  thread_.join();
}

}  // namespace veltra
