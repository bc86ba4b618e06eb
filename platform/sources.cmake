# The window-system layer and its headless backend.
list(APPEND VELTRA_SOURCES
  platform/broken_pipe_hold.cpp
  platform/display.cpp
  platform/file_watcher.cpp
  platform/picture_scaling.cpp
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

# The MPI transport, a library of its own, and the run that shares a render across the ranks of an
# MPI job; built only where MPI is found.
set(VELTRA_MPI_TRANSPORT_SOURCES
  platform/mpi_defaults.cpp
  platform/mpi_transport.cpp
)
set(VELTRA_MPI_SOURCES
  platform/mpi_defaults.cpp
  platform/mpi_launch.cpp
  app/shared_rows.cpp
  app/core_loan.cpp
  app/shared_render.cpp
)
