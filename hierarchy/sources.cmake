list(APPEND VELTRA_SOURCES
  hierarchy/search.cpp
)
