list(APPEND VELTRA_SOURCES
  core/console.cpp
  core/random.cpp
)
