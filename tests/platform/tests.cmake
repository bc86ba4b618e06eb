list(APPEND VELTRA_TEST_SOURCES
  platform/instance_socket_test.cpp
  platform/window_system_test.cpp
)

# The real window under Xvfb; skipped (status 77) where Xvfb or the tools cannot run.
if(VELTRA_WITH_SDL AND SDL2_FOUND)
  set(VELTRA_E2E_HAVE_SDL 1)
else()
  set(VELTRA_E2E_HAVE_SDL 0)
endif()
add_test(NAME window_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/window_e2e.sh $<TARGET_FILE:veltra> ${VELTRA_E2E_HAVE_SDL})
set_tests_properties(window_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
