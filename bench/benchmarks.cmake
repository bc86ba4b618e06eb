# Hierarchy build and search.
list(APPEND VELTRA_BENCH_SOURCES
  hierarchy_bench.cpp
)

# Loading scene scripts.
list(APPEND VELTRA_BENCH_SOURCES
  parse_bench.cpp
)
