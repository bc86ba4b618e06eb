list(APPEND VELTRA_TEST_SOURCES
  core/parallel_test.cpp
  core/random_test.cpp
  core/vector_test.cpp
)
