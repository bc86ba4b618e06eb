#include "scene/source.h"

#include <sys/stat.h>

#include <cstdio>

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
    return file_ != nullptr;
  }
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t got = std::fread(buffer, 1, capacity, file_);
    if (got == 0 && std::ferror(file_) != 0) throw SourceReadError();
    return got;
  }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace

Source::Source(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {
  begin_ = text_.data();
  cursor_ = begin_;
  end_ = begin_ + text_.size();
}

Source::Source(std::string name, std::unique_ptr<TextStream> stream)
    : name_(std::move(name)), text_(kBufferSize + 1, '\0'), stream_(std::move(stream)) {
  begin_ = text_.data() + 1;
  cursor_ = begin_;
  end_ = begin_;
}

int Source::GetSlow() {
  if (Refill()) return static_cast<unsigned char>(*cursor_++);
  ++past_end_;
  return kEndOfSource;
}

// The piece goes after the first byte of the buffer, which keeps the character read last so
// that one Unget still works across the seam.
bool Source::Refill() {
  if (stream_ == nullptr) return false;
  const bool has_previous = cursor_ > begin_;
  const char previous = has_previous ? cursor_[-1] : '\0';
  char* piece = text_.data() + 1;
  const std::size_t got = stream_->Read(piece, kBufferSize);
  if (got == 0) {
    stream_.reset();
    return false;
  }
  text_[0] = previous;
  begin_ = has_previous ? text_.data() : piece;
  cursor_ = piece;
  end_ = piece + got;
  return true;
}

std::unique_ptr<Source> SourceProvider::Open(const std::string& path, const std::string& name) {
  std::string text;
  if (!Load(path, text)) return nullptr;
  return std::make_unique<Source>(name, std::move(text));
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

std::unique_ptr<Source> FileSources::Open(const std::string& path, const std::string& name) {
  auto stream = std::make_unique<FileStream>();
  if (!stream->Open(path)) return nullptr;
  return std::make_unique<Source>(name, std::move(stream));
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
