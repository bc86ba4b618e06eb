// Script text and where it comes from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace veltra {

inline constexpr int kEndOfSource = -1;

// Script text that arrives in pieces, such as a file read a block at a time.
class TextStream {
 public:
  virtual ~TextStream() = default;
  // Fills up to capacity bytes and returns their count; 0 at the end of the text.
  // Throws SourceReadError when the text cannot be read on.
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
};

// A script that could be opened but not read to its end.
class SourceReadError : public std::runtime_error {
 public:
  SourceReadError() : std::runtime_error("script read failed") {}
};

// One script, read a character at a time with one character of push-back. The text is either
// held whole (scripts from memory) or streamed through a fixed buffer (files), so that a large
// script never sits in memory at once. Not copyable: the read position points into the buffer.
class Source {
 public:
  Source() = default;
  Source(std::string name, std::string text);
  Source(std::string name, std::unique_ptr<TextStream> stream);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  int Get() {
    if (cursor_ < end_) return static_cast<unsigned char>(*cursor_++);
    return GetSlow();
  }
  // Steps back over the last character read; each Get after the end counts as one.
  void Unget() {
    if (past_end_ > 0) {
      --past_end_;
    } else if (cursor_ > begin_) {
      --cursor_;
    }
  }
  // The characters already buffered after the read position, and a step over the first
  // count of them (at most as many as buffered), for scanning many characters at once.
  const char* buffered_begin() const { return cursor_; }
  const char* buffered_end() const { return end_; }
  void Skip(std::size_t count) { cursor_ += count; }
  const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;

  int GetSlow();
  // Reads the next piece of the stream; false at its end.
  bool Refill();

  std::string name_;
  std::string text_;  // the whole text, or the stream's buffer: the last character kept, then a piece
  std::unique_ptr<TextStream> stream_;
  const char* begin_ = nullptr;  // the earliest character Unget may return to
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  std::size_t past_end_ = 0;     // Gets beyond the end not yet stepped back over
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
};

// Reads scripts from the file system; a directory or an unreadable file cannot be read.
// Open streams the file instead of reading it whole.
class FileSources final : public SourceProvider {
 public:
  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;
};

// Scripts held in memory, for tests and fuzzing.
class MemorySources final : public SourceProvider {
 public:
  void Add(const std::string& path, std::string text) { files_[path] = std::move(text); }
  bool Load(const std::string& path, std::string& text) override;

 private:
  std::map<std::string, std::string> files_;
};

// A script path with every "\" turned into "/".
std::string ToLocalPath(const std::string& script_path);

}  // namespace veltra
