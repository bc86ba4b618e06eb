# Every input that ever made a fuzz target fail, replayed under the normal suite.
list(APPEND VELTRA_TEST_SOURCES
  fuzz/fuzz_input.cpp
  fuzz/regression_test.cpp
)
