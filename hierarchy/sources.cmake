list(APPEND VELTRA_SOURCES
  hierarchy/hierarchy.cpp
  hierarchy/search.cpp
)
