list(APPEND VELTRA_SOURCES
  hierarchy/hierarchy.cpp
  hierarchy/scene_index.cpp
  hierarchy/search.cpp
)
