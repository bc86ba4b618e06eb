// Script text and where it comes from.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace veltra {

inline constexpr int kEndOfSource = -1;

// One script held in memory, read a character at a time with one character of push-back.
class Source {
 public:
  Source() = default;
  Source(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}

  int Get() {
    if (position_ >= text_.size()) {
      ++position_;  // so that Unget after the end restores the end
      return kEndOfSource;
    }
    return static_cast<unsigned char>(text_[position_++]);
  }
  void Unget() {
    if (position_ > 0) --position_;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string text_;
  std::size_t position_ = 0;
};

// Supplies the text of a script by name. Names are used as the script gives them, relative to
// the working directory, after the handheld's "\" separators have become "/".
class SourceProvider {
 public:
  virtual ~SourceProvider() = default;
  // Fills text and returns true, or returns false when the script cannot be read.
  virtual bool Load(const std::string& path, std::string& text) = 0;
};

// Reads scripts from the file system; a directory or an unreadable file cannot be read.
class FileSources final : public SourceProvider {
 public:
  bool Load(const std::string& path, std::string& text) override;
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
