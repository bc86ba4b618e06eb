#include "scene/source.h"

#include <sys/stat.h>

#include <cstdio>

namespace veltra {

bool FileSources::Load(const std::string& path, std::string& text) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  text.clear();
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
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
