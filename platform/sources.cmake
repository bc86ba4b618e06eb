# The window-system layer and its headless backend.
list(APPEND VELTRA_SOURCES
)

# The real window, built only where SDL2 is found.
set(VELTRA_SDL_SOURCES
)
