list(APPEND VELTRA_TEST_SOURCES
  hierarchy/flat_leaves_test.cpp
  hierarchy/hierarchy_test.cpp
  hierarchy/search_test.cpp
  hierarchy/thread_count_test.cpp
  hierarchy/wide_boxes_test.cpp
)
