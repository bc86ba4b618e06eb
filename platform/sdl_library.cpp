/*
 * Opens a shared library and fills a table of function pointers from it, handing the table over
 * only when every lookup has succeeded.
 */
#include "platform/sdl_library.h"

#include <dlfcn.h>

namespace veltra {

bool LoadSdlLibrary(const char* file, SdlLibrary& library, std::string& reason) {
  // Never closed: SDL keeps threads and handlers of the libraries it opens until the end.
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror forgets its message once it has returned it, so it is called once and the answer
    // kept.
    const char* error = ::dlerror();
    reason =
        std::string("cannot load ") + file + ": " + (error != nullptr ? error : "unknown error");
    return false;
  }
  // Filled on the side, so a failed lookup leaves the caller's library unchanged.
  SdlLibrary found;
#define VELTRA_SDL_LOOKUP(name, symbol)                                          \
  found.name = reinterpret_cast<decltype(found.name)>(::dlsym(handle, #symbol)); \
  if (found.name == nullptr) {                                                   \
    reason = std::string(file) + " has no " #symbol;                             \
    return false;                                                                \
  }
  VELTRA_SDL_FUNCTIONS(VELTRA_SDL_LOOKUP)
#undef VELTRA_SDL_LOOKUP
  library = found;
  return true;
}

}  // namespace veltra
