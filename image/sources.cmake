list(APPEND VELTRA_SOURCES
  image/output.cpp
)
