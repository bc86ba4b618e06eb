list(APPEND VELTRA_TEST_SOURCES
  core/address_space_test.cpp
  core/color_test.cpp
  core/heap_test.cpp
  core/page_warmer_test.cpp
  core/parallel_test.cpp
  core/random_test.cpp
  core/vector_test.cpp
)
