# Command line and batch runs.
list(APPEND VELTRA_TEST_SOURCES
  app/cli_test.cpp
)


# Progress report and render driver.
list(APPEND VELTRA_TEST_SOURCES
)


# The window application.
list(APPEND VELTRA_TEST_SOURCES
)


# Hostile inputs given to the program.
list(APPEND VELTRA_TEST_SOURCES
  app/hostile_test.cpp
)
