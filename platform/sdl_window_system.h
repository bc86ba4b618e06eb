// The real window, on SDL2: a 240 x 320 window whose screen the layer draws into, key and
// mouse-button releases as WM_KEYUP and WM_LBUTTONUP, the close button as the OK command,
// exposure as WM_PAINT, and SDL's own modal message boxes.
#pragma once

#include <memory>
#include <string>

#include "platform/window_system.h"

namespace veltra {

// Starts SDL's video; on failure returns null and says why in reason.
std::unique_ptr<WindowSystem> OpenSdlWindowSystem(std::string scope, std::string& reason);

}  // namespace veltra
