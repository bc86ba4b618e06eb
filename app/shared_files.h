// The scripts of a scene, sent from the process that reads them to processes that cannot: the
// first records every file its load reads, the others load from those bytes alone, so that no
// file system need be shared.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "scene/source.h"

namespace veltra {

// Reads from the file system, as FileSources does, and keeps a copy of every byte read.
class RecordingSources final : public SourceProvider {
 public:
  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;

  // Every file read, under the path it was opened by, the first copy of a path read twice.
  std::vector<std::uint8_t> Pack() const;

 private:
  struct Recorded {
    std::string path;
    std::string bytes;
  };
  // A deque, so that the record of a file still being read stays where it is.
  std::deque<Recorded> files_;
};

// Scripts from the bytes of RecordingSources::Pack, streamed as files are.
class ReplayedSources final : public SourceProvider {
 public:
  // False when the bytes are not a packed set of files.
  bool Unpack(const std::vector<std::uint8_t>& packed);

  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace veltra
