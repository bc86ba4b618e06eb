/*
 * Builds a library's path from the directory of the running executable, read from /proc/self/exe,
 * and loads it with dlopen.
 */
#include "core/program_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace veltra {

void* OpenLibraryBesideProgram(const char* name, std::string& path, std::string& why) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  path = (program.parent_path() / name).string();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so the result is kept.
    const char* reason = ::dlerror();
    why = reason != nullptr ? reason : "unknown error";
  }
  return handle;
}

}  // namespace veltra
