list(APPEND VELTRA_TEST_SOURCES
  hierarchy/hierarchy_test.cpp
)
