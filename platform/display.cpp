/*
 * Opens the SDL window system if the build has SDL2 and the environment names a display; otherwise
 * returns null and fills in the reason.
 */
#include "platform/display.h"

#include <cstdlib>

#if VELTRA_HAVE_SDL
#include "platform/sdl_window_system.h"
#endif

namespace veltra {
#if VELTRA_HAVE_SDL
namespace {

// A variable that is set but empty counts as not set.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace
#endif

std::unique_ptr<WindowSystem> OpenDisplayWindowSystem(std::string& reason) {
#if VELTRA_HAVE_SDL
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    reason = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  return OpenSdlWindowSystem(DisplayScope(), reason);
#else
  reason = "this veltra was built without SDL2, so it has no window";
  return nullptr;
#endif
}

}  // namespace veltra
