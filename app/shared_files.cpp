#include "app/shared_files.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace veltra {
namespace {

// Passes a file's bytes on as they are read, and appends them to its record.
class RecordingStream final : public TextStream {
 public:
  RecordingStream(std::unique_ptr<TextStream> file, std::string& record)
      : file_(std::move(file)), record_(record) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t got = file_->Read(buffer, capacity);
    record_.append(buffer, got);
    return got;
  }

 private:
  std::unique_ptr<TextStream> file_;
  std::string& record_;
};

// Text held elsewhere, handed out a block at a time.
class HeldStream final : public TextStream {
 public:
  explicit HeldStream(std::string_view text) : rest_(text) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, rest_.size());
    std::memcpy(buffer, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view rest_;
};

void AppendNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendText(std::vector<std::uint8_t>& out, const std::string& text) {
  AppendNumber(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Reads what AppendNumber and AppendText wrote, refusing to run past the end.
class PackReader {
 public:
  explicit PackReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  bool Number(std::uint64_t& value) {
    if (bytes_.size() - position_ < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes_[position_++]} << (8 * i);
    return true;
  }
  bool Text(std::string& text) {
    std::uint64_t size = 0;
    if (!Number(size) || size > bytes_.size() - position_) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + position_), size);
    position_ += size;
    return true;
  }
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
};

}  // namespace

bool RecordingSources::Load(const std::string& path, std::string& text) {
  FileSources files;
  if (!files.Load(path, text)) return false;
  files_.push_back(Recorded{path, text});
  return true;
}

std::unique_ptr<Source> RecordingSources::Open(const std::string& path, const std::string& name) {
  std::unique_ptr<TextStream> file = OpenFileStream(path);
  if (file == nullptr) return nullptr;
  Recorded& record = files_.emplace_back(Recorded{path, {}});
  return std::make_unique<Source>(name,
                                  std::make_unique<RecordingStream>(std::move(file), record.bytes));
}

std::vector<std::uint8_t> RecordingSources::Pack() const {
  std::set<std::string_view> packed;
  std::vector<const Recorded*> first_copies;
  std::size_t size = 8;
  for (const Recorded& file : files_) {
    if (!packed.insert(file.path).second) continue;
    first_copies.push_back(&file);
    size += 16 + file.path.size() + file.bytes.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(size);
  AppendNumber(out, first_copies.size());
  for (const Recorded* file : first_copies) {
    AppendText(out, file->path);
    AppendText(out, file->bytes);
  }
  return out;
}

bool ReplayedSources::Unpack(const std::vector<std::uint8_t>& packed) {
  PackReader reader(packed);
  std::uint64_t count = 0;
  if (!reader.Number(count)) return false;
  std::map<std::string, std::string> files;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string path;
    std::string bytes;
    if (!reader.Text(path) || !reader.Text(bytes)) return false;
    files.emplace(std::move(path), std::move(bytes));
  }
  if (!reader.AtEnd()) return false;
  files_ = std::move(files);
  return true;
}

bool ReplayedSources::Load(const std::string& path, std::string& text) {
  const auto found = files_.find(path);
  if (found == files_.end()) return false;
  text = found->second;
  return true;
}

std::unique_ptr<Source> ReplayedSources::Open(const std::string& path, const std::string& name) {
  const auto found = files_.find(path);
  if (found == files_.end()) return nullptr;
  return std::make_unique<Source>(name, std::make_unique<HeldStream>(found->second));
}

}  // namespace veltra
