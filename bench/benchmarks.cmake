# Hierarchy build and search.
list(APPEND VELTRA_BENCH_SOURCES
  hierarchy_bench.cpp
)
