list(APPEND VELTRA_TEST_SOURCES
  core/random_test.cpp
  core/vector_test.cpp
)
