#include "scene/source.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "scene/tokens.h"

namespace veltra {
namespace {

// A file read a block at a time; closed with the stream.
class FileStream final : public TextStream {
 public:
  FileStream() = default;
  ~FileStream() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens a regular file; false for a directory or a file that cannot be opened.
  bool Open(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file_ = std::fopen(path.c_str(), "rb");
    size_ = static_cast<std::uint64_t>(info.st_size);
    return file_ != nullptr;
  }
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t got = std::fread(buffer, 1, capacity, file_);
    if (got == 0 && std::ferror(file_) != 0) throw SourceReadError();
    return got;
  }
  bool Rewind(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
  }
  std::uint64_t KnownSize() const override { return size_; }

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// Gives a chunk buffer a mapping of its own from the start (see core/page_allocator.h): grown
// from nothing, it would leave its smaller sizes in the heap, where the helpers' ones, freed
// when memory runs short, could not be given back.
template <class Buffer>
void ReserveMapped(Buffer& buffer) {
  constexpr std::size_t kSize = sizeof(typename Buffer::value_type);
  const std::size_t least = (kMappedBytes + kSize - 1) / kSize;
  if (buffer.get_allocator().mapped() && buffer.capacity() < least) buffer.reserve(least);
}

// Frees the buffers; the chunk keeps its allocators.
void ReleaseTokens(TokenChunk& chunk) {
  ChunkTokenList(chunk.tokens.get_allocator()).swap(chunk.tokens);
  ChunkBlockList(chunk.blocks.get_allocator()).swap(chunk.blocks);
}

void ReleaseText(TokenChunk& chunk) {
  ChunkText(chunk.storage.get_allocator()).swap(chunk.storage);
  chunk.text = {};
}

// Marks the source busy while it lives.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
};

}  // namespace

Source::Source(std::string name, std::string text, std::size_t chunk_size)
    : name_(std::move(name)),
      text_(std::move(text)),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      slots_(1) {}

Source::Source(std::string name, std::unique_ptr<TextStream> stream, std::size_t chunk_size)
    : name_(std::move(name)),
      stream_(std::move(stream)),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      slots_(1) {}

Source::~Source() {
  StopHelpers();
  if (lent_threads_ != nullptr) lent_threads_->spare += taken_threads_;
}

const LexedToken& Source::NextAtChunkEdge() {
  const BusyScope busy(busy_);
  if (cursor_ == nullptr) AcquireCurrent();
  for (;;) {
    const LexedToken& lexed = *cursor_;
    if (lexed.code == kLexChunkEnd) {
      pending_newlines_ += lexed.newlines;
      Advance();
      continue;
    }
    if (lexed.code >= 0) {
      ++cursor_;
    } else if (ended_) {
      edge_.newlines = 0;
      return edge_;
    } else {
      ended_ = true;
    }
    edge_ = lexed;
    const std::uint64_t newlines = pending_newlines_ + lexed.newlines;
    edge_.newlines = static_cast<std::uint32_t>(std::min<std::uint64_t>(newlines, UINT32_MAX));
    pending_newlines_ = 0;
    return edge_;
  }
}

std::uint64_t Source::LastTokenOffset() const {
  if (cursor_ == nullptr) return 0;
  const TokenChunk& chunk = slots_[current_ % slots_.size()].chunk;
  // The last token sits before the cursor, unless it ended the script or stopped the lexer,
  // which the cursor does not step over.
  const LexedToken& last = ended_ || cursor_ == chunk.tokens.data() ? edge_ : cursor_[-1];
  return chunk.script_offset + last.offset;
}

void Source::Advance() {
  Slot& done = slots_[current_ % slots_.size()];
  finish_ = done.chunk.finish;
  bool wake_helper = false;
  {
    const std::lock_guard lock(mutex_);
    done.state = SlotState::kFree;
    ++current_;
    // A helper woken fills every free slot before it sleeps again: waking one once half the
    // slots are free spares a wake-up per chunk.
    wake_helper = !read_done_ && next_read_ - current_ <= slots_.size() / 2;
  }
  if (wake_helper) work_.notify_one();
  if (!LexingAhead() && slots_.size() > 1) {
    // Lexing alone after lexing ahead: once no chunk read ahead is left, one slot serves, as on
    // one thread, with the buffers of the slot just used (the next chunk fits them, where new
    // ones would have to grow); until then each used slot gives its memory back.
    if (next_read_ == current_) {
      if (&done != &slots_[0]) std::swap(done, slots_[0]);
      slots_.resize(1);
    } else {
      ReleaseTokens(done.chunk);
      ReleaseText(done.chunk);
    }
  }
  if (current_ == 1 && lent_threads_ != nullptr) StartHelpers();
  AcquireCurrent();
}

void Source::AcquireCurrent() {
  for (;;) {
    try {
      if (AcquireCurrentOnce()) return;
    } catch (const std::bad_alloc&) {
      if (!LexingAhead()) throw;  // alone, as on one thread: the load is out of memory
    }
    StopLexingAhead();
  }
}

// Brings the current chunk into its slot, lexed from the state the chunks before it left.
// Unless a helper has lexed it already, this thread reads or lexes it; while a helper is at
// it, this thread lexes chunks further on rather than wait.
bool Source::AcquireCurrentOnce() {
  Slot& slot = slots_[current_ % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    if (next_read_ == current_ && !ReadNextChunk()) {
      if (!LexingAhead()) throw std::bad_alloc();
      short_of_memory_ = true;
    }
    if (short_of_memory_) return false;
    if (slot.state == SlotState::kRead) {
      slot.lexed = false;
      slot.state = SlotState::kLexed;
    }
    while (slot.state != SlotState::kLexed) {
      if (!LexAhead(lock)) lexed_.wait(lock);
    }
    if (short_of_memory_) return false;
  }
  if (!slot.lexed || slot.chunk.start != finish_) {
    slot.lexed = false;  // until the tokens are complete
    Lex(slot.chunk, finish_);
    slot.lexed = true;
  }
  cursor_ = slot.chunk.tokens.data();
  text_base_ = slot.chunk.text.data();
  return true;
}

// Ends the helpers and frees what they lexed: every chunk but the current one gives back its
// tokens, and its text, read again when its turn comes (or, from a stream that cannot go back,
// kept and lexed here then). No other source starts helpers in this load after.
void Source::StopLexingAhead() {
  StopHelpers();
  short_of_memory_ = false;
  find_vector_blocks_ = false;
  if (lent_threads_ != nullptr) lent_threads_->short_of_memory = true;
  UnreadAhead();
  const std::size_t current = current_ % slots_.size();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (i == current) continue;
    Slot& slot = slots_[i];
    ReleaseTokens(slot.chunk);
    slot.lexed = false;
    if (slot.state == SlotState::kFree) {
      ReleaseText(slot.chunk);
    } else {
      slot.state = SlotState::kRead;
    }
  }
#if defined(__GLIBC__)
  ::malloc_trim(0);  // what the helpers freed may lie at the top of the heap
#endif
}

bool Source::UnreadAhead() {
  if (next_read_ <= current_ + 1) return true;
  const TokenChunk& chunk = slots_[current_ % slots_.size()].chunk;
  const std::uint64_t resume = chunk.script_offset + chunk.text.size();
  if (stream_ != nullptr) {
    if (!stream_->Rewind(resume)) return false;
    carry_.clear();
    carry_offset_ = resume;
  } else {
    text_position_ = static_cast<std::size_t>(resume);
  }
  for (std::uint64_t k = current_ + 1; k < next_read_; ++k) {
    slots_[k % slots_.size()].state = SlotState::kFree;
  }
  next_read_ = current_ + 1;
  read_done_ = false;
  return true;
}

bool Source::LexAlone() {
  if (lent_threads_ != nullptr) lent_threads_->short_of_memory = true;
  if (busy_ || !LexingAhead()) return false;
  StopLexingAhead();
  return true;
}

// Finding the blocks costs about what taking them saves the parser, so a source finds them
// only once helpers lex ahead of it.
void Source::Lex(TokenChunk& chunk, LexState start) const {
  ReserveMapped(chunk.tokens);
  LexChunk(chunk, start);
  if (find_vector_blocks_) FindVectorBlocks(chunk);
}

bool Source::ReadNextChunk() {
  Slot& slot = slots_[next_read_ % slots_.size()];
  TokenChunk& chunk = slot.chunk;
  try {
    if (stream_ != nullptr) {
      ReadStreamWindow(chunk);
    } else {
      CutTextWindow(chunk);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (chunk.end != ChunkEnd::kMore) read_done_ = true;
  slot.state = SlotState::kRead;
  slot.lexed = false;
  ++next_read_;
  return true;
}

// A window of the stream after the text carried over, cut where the next may begin. When memory
// runs short, the text read so far is carried over again, for the next try.
void Source::ReadStreamWindow(TokenChunk& chunk) {
  ChunkText& text = chunk.storage;
  ReserveMapped(carry_);
  ReserveMapped(text);
  text.assign(carry_);
  const std::uint64_t offset = carry_offset_;
  chunk.script_offset = offset;
  carry_.clear();
  try {
    ReadStreamAfterCarry(chunk);
  } catch (const std::bad_alloc&) {
    carry_.swap(text);  // carry_ is empty: no allocation
    carry_offset_ = offset;
    throw;
  }
}

void Source::ReadStreamAfterCarry(TokenChunk& chunk) {
  ChunkText& text = chunk.storage;
  chunk.end = ChunkEnd::kMore;
  for (;;) {
    const std::size_t before = text.size();
    text.resize(before + chunk_size_);
    std::size_t got = 0;
    try {
      got = stream_->Read(text.data() + before, chunk_size_);
    } catch (const SourceReadError&) {
      text.resize(before);
      chunk.end = ChunkEnd::kReadFailed;
      break;
    } catch (const std::bad_alloc&) {
      text.resize(before);  // only what was read is carried over
      throw;
    }
    text.resize(before + got);
    if (got == 0) {
      chunk.end = ChunkEnd::kEndOfScript;
      break;
    }
    // A short read may have reached the end: reading on until the window is full lets a script
    // shorter than a chunk come whole, as one last chunk, so that no helper is started for it.
    if (text.size() < chunk_size_) continue;
    const std::size_t cut = ChunkCutPoint(text);
    if (cut > 0) {
      carry_offset_ = chunk.script_offset + cut;
      carry_.assign(text.data() + cut, text.size() - cut);
      text.resize(cut);
      break;
    }
  }
  chunk.text = text;
}

// The next window of the whole text, cut where the next may begin.
void Source::CutTextWindow(TokenChunk& chunk) {
  const std::string_view rest = std::string_view(text_).substr(text_position_);
  std::size_t size = 0;
  std::size_t cut = 0;
  while (cut == 0 && size < rest.size()) {
    size = std::min(rest.size(), size + chunk_size_);
    cut = size == rest.size() ? size : ChunkCutPoint(rest.substr(0, size));
  }
  chunk.end = cut == rest.size() ? ChunkEnd::kEndOfScript : ChunkEnd::kMore;
  chunk.text = rest.substr(0, cut);
  chunk.script_offset = text_position_;
  text_position_ += cut;
}

int Source::HelpersFor(std::uint64_t script_size) const {
  if (script_size == 0) return kMostHelpers;
  const std::uint64_t chunks = (script_size - 1) / chunk_size_ + 1;
  const std::uint64_t helpers = (chunks - 1) / kChunksPerHelper + 1;
  return static_cast<int>(std::min<std::uint64_t>(helpers, kMostHelpers));
}

void Source::StartHelpers() {
  const std::uint64_t size = stream_ != nullptr ? stream_->KnownSize() : text_.size();
  const int most = HelpersFor(size);
  const int wanted = lent_threads_->short_of_memory ? 0 : std::clamp(lent_threads_->spare, 0, most);
  if (wanted == 0) return;
  // Room for every helper's chunk and as many read ahead, beside the parser's.
  try {
    // Slots whose buffers can be given back when memory runs short; the first one's, which
    // holds nothing now, too.
    const std::size_t count = 2 * static_cast<std::size_t>(wanted) + 2;
    slots_.reserve(count);
    slots_[0] = Slot(true);
    while (slots_.size() < count) slots_.emplace_back(true);
    helpers_.reserve(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return;  // lex alone: a ring that grew gives its slots back as they are used
  }
  find_vector_blocks_ = true;
  for (int i = 0; i < wanted; ++i) {
    try {
      helpers_.emplace_back([this] { HelpLexing(); });
    } catch (const std::system_error&) {
      break;  // the system has no more threads to give: lex on those there are
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  taken_threads_ = static_cast<int>(helpers_.size());
  if (taken_threads_ == 0) find_vector_blocks_ = false;
  lent_threads_->spare -= taken_threads_;
}

void Source::StopHelpers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (SmallStackThread& helper : helpers_) helper.join();
  helpers_.clear();
}

Source::Slot* Source::FirstUnlexedSlot() {
  for (std::uint64_t k = current_; k < next_read_; ++k) {
    Slot& slot = slots_[k % slots_.size()];
    if (slot.state == SlotState::kRead) return &slot;
  }
  return nullptr;
}

bool Source::CanReadAhead() const {
  return !read_done_ && next_read_ < current_ + slots_.size();
}

bool Source::HelperHasWork() {
  return !short_of_memory_ && (FirstUnlexedSlot() != nullptr || CanReadAhead());
}

// Once memory has run short, nothing more is read or lexed ahead: the parser gives the memory
// back when it next needs a chunk (StopLexingAhead).
bool Source::LexAhead(std::unique_lock<std::mutex>& lock) {
  if (short_of_memory_) return false;
  Slot* chosen = FirstUnlexedSlot();
  if (chosen == nullptr) {
    if (!CanReadAhead()) return false;
    chosen = &slots_[next_read_ % slots_.size()];
    if (!ReadNextChunk()) {
      short_of_memory_ = true;
      return false;
    }
  }
  chosen->state = SlotState::kLexing;
  lock.unlock();
  bool lexed = false;
  try {
    // Most chunks begin between tokens; one that does not is lexed again once it is reached.
    Lex(chosen->chunk, LexState::kBetweenTokens);
    lexed = true;
  } catch (const std::bad_alloc&) {
    lexed = false;
  }
  lock.lock();
  if (!lexed) short_of_memory_ = true;
  chosen->lexed = lexed;
  chosen->state = SlotState::kLexed;
  lexed_.notify_one();
  return true;
}

void Source::HelpLexing() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || HelperHasWork(); });
    if (stopping_) return;
    LexAhead(lock);
  }
}

std::unique_ptr<Source> SourceProvider::Open(const std::string& path, const std::string& name) {
  std::string text;
  if (!Load(path, text)) return nullptr;
  return std::make_unique<Source>(name, std::move(text));
}

std::string SourceProvider::IdentityOf(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

std::string FileSources::IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return SourceProvider::IdentityOf(path);
  // A leading "/" keeps these apart from any relative path the default gives.
  return "/" + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

bool FileSources::Load(const std::string& path, std::string& text) {
  FileStream stream;
  if (!stream.Open(path)) return false;
  text.clear();
  char buffer[1 << 16];
  try {
    std::size_t got = 0;
    while ((got = stream.Read(buffer, sizeof buffer)) > 0) text.append(buffer, got);
  } catch (const SourceReadError&) {
    return false;
  }
  return true;
}

std::unique_ptr<TextStream> SourceProvider::Reread(const std::string& path) {
  std::string text;
  if (!Load(path, text)) return nullptr;
  return std::make_unique<StringStream>(std::move(text));
}

bool SourceProvider::Exists(const std::string& path) {
  std::string text;
  return Load(path, text);
}

bool FileSources::Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool StandardInputSources::ReadInput() {
  if (read_) return readable_;
  read_ = true;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) input_.append(buffer, got);
  readable_ = std::ferror(stdin) == 0;
  return readable_;
}

bool StandardInputSources::Load(const std::string& path, std::string& text) {
  if (path != "-") return files_.Load(path, text);
  if (!ReadInput()) return false;
  text = input_;
  return true;
}

std::unique_ptr<Source> StandardInputSources::Open(const std::string& path,
                                                   const std::string& name) {
  if (path != "-") return files_.Open(path, name);
  if (!ReadInput()) return nullptr;
  return std::make_unique<Source>(name, input_);
}

std::unique_ptr<TextStream> StandardInputSources::Reread(const std::string& path) {
  if (path != "-") return files_.Reread(path);
  if (!ReadInput()) return nullptr;
  return std::make_unique<StringStream>(input_);
}

bool StandardInputSources::Exists(const std::string& path) {
  return path == "-" ? ReadInput() : files_.Exists(path);
}

std::string StandardInputSources::IdentityOf(const std::string& path) {
  return path == "-" ? path : files_.IdentityOf(path);
}

std::string ShownScriptName(const std::string& name) {
  return name == "-" ? "<stdin>" : name;
}

bool StringStream::Rewind(std::uint64_t offset) {
  if (offset > text_.size()) return false;
  position_ = static_cast<std::size_t>(offset);
  return true;
}

std::size_t StringStream::Read(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, text_.size() - position_);
  std::copy_n(text_.data() + position_, count, buffer);
  position_ += count;
  return count;
}

std::unique_ptr<TextStream> FileSources::Reread(const std::string& path) {
  auto stream = std::make_unique<FileStream>();
  if (!stream->Open(path)) return nullptr;
  return stream;
}

std::unique_ptr<Source> FileSources::Open(const std::string& path, const std::string& name) {
  std::unique_ptr<TextStream> stream = OpenFileStream(path);
  if (stream == nullptr) return nullptr;
  return std::make_unique<Source>(name, std::move(stream));
}

std::unique_ptr<TextStream> OpenFileStream(const std::string& path) {
  auto stream = std::make_unique<FileStream>();
  if (!stream->Open(path)) return nullptr;
  return stream;
}

bool MemorySources::Load(const std::string& path, std::string& text) {
  const auto found = files_.find(path);
  if (found == files_.end()) return false;
  text = found->second;
  return true;
}

std::string ToLocalPath(const std::string& script_path) {
  std::string path = script_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace veltra
