#include "image/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace veltra {
namespace {

constexpr int kNameAttempts = 100;

int CheckTarget(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EEXIST;
  return 0;
}

// A hidden name that tells where it came from; O_EXCL makes sure no other file is taken over.
std::string TemporaryName(const std::string& directory, int attempt) {
  return directory + "/.veltra-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int StagedFile::Create(const std::string& target) {
  Discard();
  if (const int error = CheckTarget(target); error != 0) return error;
  const std::string directory = DirectoryOf(target);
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
