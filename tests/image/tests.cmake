list(APPEND VELTRA_TEST_SOURCES
  image/output_test.cpp
  image/output_failure_test.cpp
  image/staged_file_test.cpp
)
