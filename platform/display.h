// Opening the window system of the display the program runs on.
#pragma once

#include <memory>
#include <string>

#include "platform/window_system.h"

namespace veltra {

// The real window system, or null with the reason in one line: no display, a build without
// SDL2, or SDL unable to start its video.
std::unique_ptr<WindowSystem> OpenDisplayWindowSystem(std::string& reason);

}  // namespace veltra
