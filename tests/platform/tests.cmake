list(APPEND VELTRA_TEST_SOURCES
  platform/instance_socket_test.cpp
  platform/window_system_test.cpp
)
