# The window-system layer and its headless backend.
list(APPEND VELTRA_SOURCES
  platform/display.cpp
  platform/font.cpp
  platform/headless_window_system.cpp
  platform/instance_socket.cpp
  platform/window_system.cpp
)

# The real window, built only where SDL2 is found.
set(VELTRA_SDL_SOURCES
  platform/sdl_library.cpp
  platform/sdl_window_system.cpp
)
