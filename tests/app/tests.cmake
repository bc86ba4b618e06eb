# Command line and batch runs.
list(APPEND VELTRA_TEST_SOURCES
  app/cli_test.cpp
)


# Progress report and render driver.
list(APPEND VELTRA_TEST_SOURCES
)


# The window application.
list(APPEND VELTRA_TEST_SOURCES
  app/window_app_test.cpp
)
