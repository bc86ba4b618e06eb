# Hierarchy build and search.
list(APPEND VELTRA_BENCH_SOURCES
  hierarchy_bench.cpp
)

# Loading scene scripts.
list(APPEND VELTRA_BENCH_SOURCES
  parse_bench.cpp
)

# Reading mesh files: the own readers against assimp's.
list(APPEND VELTRA_BENCH_SOURCES
  mesh_read_bench.cpp
)
