list(APPEND VELTRA_SOURCES
  hierarchy/flat_leaves.cpp
  hierarchy/hierarchy.cpp
  hierarchy/scene_index.cpp
  hierarchy/search.cpp
)
