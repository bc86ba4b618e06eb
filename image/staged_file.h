// A file written under a temporary name beside its target and renamed over the target only once
// it is complete, so that a failed or abandoned write never leaves a truncated file and never
// destroys an earlier file of that name.
#pragma once

#include <cstdio>
#include <string>

namespace veltra {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates a new temporary file in target's directory, once the stale temporary files there
  // are gone (RemoveStaleTemporaryFiles). Returns 0 or an errno value; an existing target that
  // is a directory or another non-file (EEXIST), or a file that may not be written (EACCES),
  // fails here rather than at the end.
  int Create(const std::string& target);
  // Flushes the file to the disk, closes it and renames it over the target. Returns 0 or an
  // errno value; on failure the temporary file is removed and the target left as it was.
  int Commit();
  // Closes and removes the temporary file, if any.
  void Discard();

  std::FILE* file() const { return file_; }
  // Empty when no temporary file exists.
  const std::string& temp_path() const { return temp_path_; }

 private:
  std::string target_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
};

// Removes the temporary files that renders of processes which no longer run (killed outright,
// or cut off by a power failure) left in directory; files of running processes, of this one,
// and of any other name stay. Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& directory);

// What went wrong when Create(target) returned error, for a message: the system's text, or what
// the existing target is when it is neither a file nor a directory.
std::string DescribeCreateError(const std::string& target, int error);

// The directory part of path ("." when it has none), without its trailing separator.
std::string DirectoryOf(const std::string& path);

}  // namespace veltra
