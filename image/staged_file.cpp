#include "image/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace veltra {
namespace {

constexpr int kNameAttempts = 100;

int CheckTarget(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EEXIST;
  // The rename would replace a file that a plain write could not change. A file that grants
  // no one the right to write it is kept even from root, whose writes the bits do not stop.
  if (::access(target.c_str(), W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return EACCES;
  }
  return 0;
}

// A hidden name that tells where it came from; O_EXCL makes sure no other file is taken over.
std::string TemporaryName(const std::string& directory, int attempt) {
  return directory + "/.veltra-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
         ".tmp";
}

// Reads the digits at text[at...] into value and moves at past them; false when there are none
// or too many.
bool ReadDigits(const std::string& text, std::size_t& at, long long& value) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 18) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  return at > start && (at >= text.size() || text[at] < '0' || text[at] > '9');
}

// The process a temporary name of ours was made by, or -1 for any other name.
long long CreatorOf(const std::string& name) {
  const std::string prefix = ".veltra-";
  const std::string suffix = ".tmp";
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  std::size_t at = prefix.size();
  long long pid = 0;
  long long attempt = 0;
  if (!ReadDigits(name, at, pid) || at >= name.size() || name[at] != '-') return -1;
  ++at;
  if (!ReadDigits(name, at, attempt) || name.compare(at, std::string::npos, suffix) != 0) return -1;
  return pid;
}

bool ProcessHasEnded(long long pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;
  // EPERM: it runs, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string DescribeCreateError(const std::string& target, int error) {
  struct stat info {};
  if (error == EEXIST && ::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    const char* kind = S_ISCHR(info.st_mode)    ? "a character device"
                       : S_ISBLK(info.st_mode)  ? "a block device"
                       : S_ISFIFO(info.st_mode) ? "a named pipe"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "not a regular file";
    return std::string("it is ") + kind + ", not a regular file";
  }
  return std::strerror(error);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int RemoveStaleTemporaryFiles(const std::string& directory) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return 0;
  int removed = 0;
  const long long own = ::getpid();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const long long pid = CreatorOf(name);
    // This process's own files are left alone: it may be writing one at this moment.
    if (pid < 0 || pid == own || !ProcessHasEnded(pid)) continue;
    const std::string path = directory + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

int StagedFile::Create(const std::string& target) {
  Discard();
  if (const int error = CheckTarget(target); error != 0) return error;
  const std::string directory = DirectoryOf(target);
  RemoveStaleTemporaryFiles(directory);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(directory, attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return error;
    }
    target_ = target;
    temp_path_ = name;
    file_ = file;
    return 0;
  }
  return EEXIST;
}

int StagedFile::Commit() {
  if (file_ == nullptr) return EBADF;
  int error = 0;
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) error = errno;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (error == 0 && closed != 0) error = errno;
  if (error == 0 && std::rename(temp_path_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    Discard();
    return error;
  }
  temp_path_.clear();
  return 0;
}

void StagedFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace veltra
