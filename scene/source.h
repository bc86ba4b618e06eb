// Script text and where it comes from, and its tokens.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/small_stack_thread.h"
#include "scene/chunk_lexer.h"

namespace veltra {

// Script text that arrives in pieces, such as a file read a block at a time.
class TextStream {
 public:
  virtual ~TextStream() = default;
  // Fills up to capacity bytes and returns their count; 0 at the end of the text.
  // Throws SourceReadError when the text cannot be read on.
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
  // Goes back to offset bytes from the start, already read, so that Read gives the text from
  // there again; false when the stream cannot (the default).
  virtual bool Rewind(std::uint64_t /*offset*/) { return false; }
  // The length of the whole text in bytes, when known before reading it (a regular file's
  // size); 0 when not.
  virtual std::uint64_t KnownSize() const { return 0; }
};

// A script that could be opened but not read to its end.
class SourceReadError : public std::runtime_error {
 public:
  SourceReadError() : std::runtime_error("script read failed") {}
};

// Threads a load may use beside the thread that parses it: its scripts lex on them, and with
// more than a source takes, one warms the store (see LoadScene).
struct LexThreads {
  int spare = 0;
  bool short_of_memory = false;  // memory ran short: no script lexes ahead any more
};

// One script, cut into chunks between tokens and lexed a chunk at a time. The text is either
// held whole (scripts from memory) or streamed (files), so that a large script never sits in
// memory at once. Once the script proves longer than a chunk, threads lent to the source lex
// the chunks ahead while the parser reads the tokens of the current one.
class Source {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{1} << 15;
  // Taking mesh blocks whole, the parser keeps about five helpers busy; more would only wait.
  static constexpr int kMostHelpers = 6;
  // A script of known length takes one helper per this many chunks begun (4 MB at the default
  // chunk size): every helper costs its thread, its slots and the parser's wait for chunks
  // lexed on other cores, which a short script does not win back (a 2 MB mesh loads in about
  // half the time with one helper as with six).
  static constexpr std::uint64_t kChunksPerHelper = 128;

  // How many helpers a script of this length (0: unknown) may take, spare threads permitting.
  int HelpersFor(std::uint64_t script_size) const;

  Source(std::string name, std::string text, std::size_t chunk_size = kChunkSize);
  Source(std::string name, std::unique_ptr<TextStream> stream, std::size_t chunk_size = kChunkSize);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Lets the source take up to six of the spare threads when it first needs a second chunk;
  // they go back to threads when the source closes, which must outlive it.
  void LendThreads(LexThreads& threads) { lent_threads_ = &threads; }

  // Stops lexing ahead, for memory has run short: the helpers end, every chunk but the current
  // one gives back its tokens and text, and this thread lexes on alone from where the parser
  // is, with the same tokens; no source lent the same threads starts helpers after. False when
  // there was nothing to give back, or while the source is handing out a token (it then falls
  // back to one thread itself if an allocation of its own fails).
  bool LexAlone();

  // The next token, never kLexChunkEnd; it and its text last until the next call. At the end
  // of the script, or after a failure, the last token comes again, with no newlines.
  const LexedToken& Next() {
    if (cursor_ != nullptr && cursor_->code >= 0) {
      // The tokens were lexed on another core: fetch ahead of the parser. The address is
      // worked out as a number, as it may lie past the chunk's tokens, where a prefetch is
      // harmless (it never faults).
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(cursor_) +
                                                       16 * sizeof(LexedToken)));
      return *cursor_++;
    }
    return NextAtChunkEdge();
  }
  std::string_view TextOf(const LexedToken& token) const {
    return {text_base_ + token.offset, token.length};
  }
  const std::string& name() const { return name_; }

  // Where the last token handed out begins in the script, in bytes; 0 before the first.
  std::uint64_t LastTokenOffset() const;

  // The vector block the next token opens, when it was found while lexing ahead, or null.
  const VectorBlock* NextVectorBlock() const {
    if (cursor_ == nullptr || cursor_->vector_block == kNoVectorBlock || pending_newlines_ != 0) {
      return nullptr;
    }
    return &slots_[current_ % slots_.size()].chunk.blocks[cursor_->vector_block];
  }
  // Steps over the tokens of the block NextVectorBlock gave.
  void SkipVectorBlock(const VectorBlock& block) { cursor_ += block.token_count; }

 private:
  enum class SlotState : std::uint8_t { kFree, kRead, kLexing, kLexed };
  struct Slot {
    Slot() = default;
    explicit Slot(bool mapped) : chunk(mapped) {}
    TokenChunk chunk;
    SlotState state = SlotState::kFree;
    bool lexed = false;  // its tokens are the lexer's, from chunk.start
  };

  // The next token when it ends the current chunk or the script.
  const LexedToken& NextAtChunkEdge();
  // Brings the current chunk in; when memory runs short while lexing ahead, lexes on alone.
  void AcquireCurrent();
  // False when memory ran short while lexing ahead; throws std::bad_alloc when lexing alone.
  bool AcquireCurrentOnce();
  bool LexingAhead() const { return !helpers_.empty(); }
  void StopLexingAhead();
  // Drops the chunks read after the current one, to read them again from the script; false
  // when the stream cannot go back.
  bool UnreadAhead();
  // Lexes the chunk from start, and finds its vector blocks when helpers lex ahead.
  void Lex(TokenChunk& chunk, LexState start) const;
  void Advance();
  void StartHelpers();
  void StopHelpers();
  // A helper's loop: lexes chunks ahead of the parser until the source closes.
  void HelpLexing();
  // Lexes the earliest chunk read but not lexed, or reads and lexes the next one when a slot is
  // free, with the lock released meanwhile; false when there is neither.
  bool LexAhead(std::unique_lock<std::mutex>& lock);
  // The earliest chunk read but not lexed, or null; the lock is held.
  Slot* FirstUnlexedSlot();
  // Whether a slot is free for the next chunk to be read into; the lock is held.
  bool CanReadAhead() const;
  bool HelperHasWork();
  // Reads the next chunk's text into its slot; the lock is held. False, with nothing read and
  // the text kept for the next try, when memory runs short.
  bool ReadNextChunk();
  void ReadStreamWindow(TokenChunk& chunk);
  void ReadStreamAfterCarry(TokenChunk& chunk);
  void CutTextWindow(TokenChunk& chunk);

  std::string name_;
  std::string text_;  // the whole text, when not streamed
  std::size_t text_position_ = 0;
  std::unique_ptr<TextStream> stream_;
  ChunkText carry_;                 // streamed text after the last chunk's cut
  std::uint64_t carry_offset_ = 0;  // of carry_ in the script
  std::size_t chunk_size_;

  std::vector<Slot> slots_;                     // a ring: chunk k sits in slot k % size
  std::uint64_t current_ = 0;                   // the chunk being read by the parser
  std::uint64_t next_read_ = 0;                 // the first chunk not read yet
  bool read_done_ = false;                      // no chunk follows next_read_ - 1
  const LexedToken* cursor_ = nullptr;          // the current chunk's next token, once acquired
  const char* text_base_ = nullptr;             // the current chunk's text
  std::uint64_t pending_newlines_ = 0;          // carried over chunk ends
  LexedToken edge_;                             // the last token handed out by NextAtChunkEdge
  bool ended_ = false;                          // the last token has been handed out
  LexState finish_ = LexState::kBetweenTokens;  // after the chunks before the current one

  LexThreads* lent_threads_ = nullptr;
  int taken_threads_ = 0;
  std::mutex mutex_;
  std::condition_variable work_;   // for helpers: a chunk to read or lex, or the stop
  std::condition_variable lexed_;  // for the parser: a helper has lexed a chunk
  bool stopping_ = false;
  bool short_of_memory_ = false;           // an allocation failed while lexing ahead
  bool busy_ = false;                      // the parser's thread is in NextAtChunkEdge
  bool find_vector_blocks_ = false;        // changed only while no helper runs
  std::vector<SmallStackThread> helpers_;  // lexing is shallow: small stacks do
};

// Supplies the text of a script by name. Names are used as the script gives them, relative to
// the working directory, after the handheld's "\" separators have become "/".
class SourceProvider {
 public:
  virtual ~SourceProvider() = default;
  // Fills text and returns true, or returns false when the script cannot be read.
  virtual bool Load(const std::string& path, std::string& text) = 0;
  // The script as a source named name, or null when it cannot be read. By default the whole
  // text from Load.
  virtual std::unique_ptr<Source> Open(const std::string& path, const std::string& name);
  // The script's text again, from its start, to show where an error lies; null when it cannot
  // be read. By default the whole text from Load.
  virtual std::unique_ptr<TextStream> Reread(const std::string& path);
  // Whether a script can be opened by this path. By default whether Load succeeds.
  virtual bool Exists(const std::string& path);
  // What tells scripts apart: two paths of one script give the same text. By default the path
  // with its "." and ".." steps resolved as text.
  virtual std::string IdentityOf(const std::string& path);
};

// Reads scripts from the file system; a directory or an unreadable file cannot be read.
// Open streams the file instead of reading it whole.
class FileSources final : public SourceProvider {
 public:
  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;
  std::unique_ptr<TextStream> Reread(const std::string& path) override;
  bool Exists(const std::string& path) override;
  // The file's device and inode, so that a name through a symbolic link, whose ".." steps lead
  // elsewhere than the text says, names the file it reaches; the default for a missing file.
  std::string IdentityOf(const std::string& path) override;
};

// The script named "-" is the standard input, read whole when first opened; every other one
// comes from the file system.
class StandardInputSources final : public SourceProvider {
 public:
  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;
  std::unique_ptr<TextStream> Reread(const std::string& path) override;
  bool Exists(const std::string& path) override;
  // "-" for the standard input; a file's identity otherwise.
  std::string IdentityOf(const std::string& path) override;

 private:
  bool ReadInput();

  FileSources files_;
  bool read_ = false;
  bool readable_ = false;
  std::string input_;
};

// The name a script goes by in messages: "<stdin>" for "-".
std::string ShownScriptName(const std::string& name);

// Script text held whole, handed out in pieces.
class StringStream final : public TextStream {
 public:
  explicit StringStream(std::string text) : text_(std::move(text)) {}
  std::size_t Read(char* buffer, std::size_t capacity) override;
  bool Rewind(std::uint64_t offset) override;

 private:
  std::string text_;
  std::size_t position_ = 0;
};

// A regular file read a block at a time, or null for a directory or a file that cannot be opened.
std::unique_ptr<TextStream> OpenFileStream(const std::string& path);

// Scripts held in memory, for tests and fuzzing.
class MemorySources final : public SourceProvider {
 public:
  void Add(const std::string& path, std::string text) { files_[path] = std::move(text); }
  bool Load(const std::string& path, std::string& text) override;
  bool Exists(const std::string& path) override { return files_.count(path) > 0; }

 private:
  std::map<std::string, std::string> files_;
};

// A script path with every "\" turned into "/".
std::string ToLocalPath(const std::string& script_path);

}  // namespace veltra
